/*
 * Writes a raw BIN/CUE test disc. writeDisc plans the tracks for the disc kind and prepares a file
 * tree in a work folder next to the cue. It then walks the plan, giving each track its start
 * sector: audio tracks get synthesised PCM, and data tracks get an ISO made by xorriso and wrapped
 * into 2352-byte sectors. Only once the BIN is complete does it write the cue sheet and the
 * damaged-sector list. The work folder is removed whether or not it succeeded.
 */
#include "tools/mkdisc/disc_layout.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/drives/cd_image_sector.h"
#include "host/win/process.h"
#include "tools/mkdisc/audio_signal.h"
#include "tools/mkdisc/disc_files.h"

namespace mkdisc {

namespace fs = std::filesystem;
using host::cd::TrackMode;

// The match is exact and case-sensitive. Any other name gives nullopt.
std::optional<DiscKind> kindFromName(const std::string& name) {
    const std::pair<const char*, DiscKind> names[] = {{"data", DiscKind::Data},         {"mixed", DiscKind::Mixed},
                                                      {"audio", DiscKind::Audio},       {"cd-extra", DiscKind::CdExtra},
                                                      {"cdi-bridge", DiscKind::CdiBridge}, {"multi-data", DiscKind::MultiData}};
    for (const auto& [text, kind] : names)
        if (name == text) return kind;
    return std::nullopt;
}

namespace {

constexpr std::uint8_t kXaDataSubheader[4] = {0, 0, 0x08, 0};

// Used only when the options leave the count negative. Data and MultiData discs get no audio
// tracks.
int defaultAudioTracks(DiscKind kind) {
    switch (kind) {
        case DiscKind::Audio: return 3;
        case DiscKind::Mixed:
        case DiscKind::CdExtra: return 2;
        case DiscKind::CdiBridge: return 1;
        default: return 0;
    }
}

// There are 75 frames a second and 4500 a minute. For example, 150 frames gives 00:02:00 and 300
// gives 00:04:00.
std::string msf(std::uint64_t frames) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(frames / 4500),
                  static_cast<unsigned>(frames / 75 % 60), static_cast<unsigned>(frames % 75));
    return text;
}

// The ISO 9660 image of `tree`, addressed from disc sector `base` (0 for a
// first track; the session start for a CD-Extra data session).
bool makeIso(const fs::path& tree, const fs::path& iso, const Options& o, std::uint32_t base, std::string* error) {
    // The fixed file dates, together with SOURCE_DATE_EPOCH, keep the time of the run out of the
    // image.
    std::vector<std::string> argv = {"xorriso", "-as", "mkisofs", "-quiet", "-V", o.label,
                                     "--set_all_file_dates", "2000010100000000", "-o", iso.string()};
    if (o.kind == DiscKind::CdiBridge) argv.insert(argv.end(), {"-sysid", "CD-RTOS CD-BRIDGE"});
    // -C passes mkisofs the session start, so the file system's sector addresses begin at base
    // rather than at 0.
    if (base) argv.insert(argv.end(), {"-C", std::to_string(base) + "," + std::to_string(base)});
    argv.push_back(tree.string());
    host::LONG rc = 0;
    auto process = host::Process::start(argv, {{}, {"SOURCE_DATE_EPOCH=946684800"}}, &rc);
    if (!process) return *error = "cannot start xorriso (is it installed?), error " + std::to_string(rc), false;
    auto status = process->wait();
    if (!status || *status != 0) return *error = "xorriso failed to make the file system of " + tree.string(), false;
    return true;
}

class BinWriter {
public:
    explicit BinWriter(const fs::path& path) : m_out(path, std::ios::binary | std::ios::trunc) {}
    bool ok() const { return m_out.good(); }
    void raw(const std::uint8_t* sector) { m_out.write(reinterpret_cast<const char*>(sector), 2352); }

    // The data sectors of `iso` from disc sector `lba` on.
    bool dataTrack(const fs::path& iso, TrackMode mode, std::uint32_t lba, std::uint32_t* sectors) {
        std::ifstream in(iso, std::ios::binary);
        std::array<std::uint8_t, 2048> block{};
        std::array<std::uint8_t, 2352> sector{};
        *sectors = 0;
        // The last partial block still enters the loop through gcount and is zero-padded to 2048
        // bytes. For example, a 5000-byte ISO gives three sectors.
        while (in.read(reinterpret_cast<char*>(block.data()), 2048) || in.gcount() > 0) {
            std::fill(block.begin() + in.gcount(), block.end(), 0);
            if (mode == TrackMode::Mode1_2352) host::cd::encodeMode1Sector(lba, block, sector);
            else host::cd::encodeMode2Form1Sector(lba, kXaDataSubheader, block, sector);
            raw(sector.data());
            ++lba, ++*sectors;
        }
        return *sectors > 0;
    }

    void audioTrack(int track, std::uint32_t sectors) {
        // The PCM is sectors × 2352 bytes, so audio tracks fill whole raw sectors just as data
        // tracks do.
        std::string pcm = synthesiseTrack(track, sectors);
        m_out.write(pcm.data(), static_cast<std::streamsize>(pcm.size()));
    }

private:
    std::ofstream m_out;
};

// Track plan for the kind (without starts and sizes of data tracks).
std::vector<TrackPlan> planTracks(const Options& o, int audio) {
    std::vector<TrackPlan> plan;
    // Rounds to whole sectors at 75 a second. For example, 4.0 s gives 300 sectors and 2.01 s
    // gives 151.
    const auto audioSectors = static_cast<std::uint32_t>(o.trackSeconds * 75 + 0.5);
    auto addAudio = [&] {
        for (int i = 0; i < audio; ++i) plan.push_back({TrackMode::Audio, 1, 0, 0, audioSectors});
    };
    // Data comes first on Mixed and CD-i Bridge discs, and audio first on CD-Extra. An Audio disc
    // asked for zero tracks ends with an empty plan, which writeDisc rejects.
    switch (o.kind) {
        case DiscKind::Data: plan.push_back({TrackMode::Mode1_2352}); break;
        case DiscKind::Mixed: plan.push_back({TrackMode::Mode1_2352}); addAudio(); break;
        case DiscKind::Audio: addAudio(); break;
        case DiscKind::CdExtra: addAudio(); plan.push_back({TrackMode::Mode2_2352, 2, 150}); break;
        case DiscKind::CdiBridge: plan.push_back({TrackMode::Mode2_2352}); addAudio(); break;
        case DiscKind::MultiData: plan.push_back({TrackMode::Mode1_2352}); plan.push_back({TrackMode::Mode1_2352}); break;
    }
    return plan;
}

std::string cueText(const std::string& binName, const std::vector<TrackPlan>& plan) {
    std::ostringstream cue;
    cue << "REM made by mkdisc\nFILE \"" << binName << "\" BINARY\n";
    std::uint64_t filePosition = 0;
    int session = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const auto& t = plan[i];
        // Session remarks appear only when the last track lies beyond session 1. One is written at
        // each change, in two digits, such as REM SESSION 02.
        if (plan.back().session > 1 && t.session != session) cue << "REM SESSION " << (t.session < 10 ? "0" : "") << t.session << "\n";
        session = t.session;
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        cue << "  TRACK " << number << " " << host::cd::trackModeName(t.mode) << "\n";
        if (t.pregap) cue << "    PREGAP " << msf(t.pregap) << "\n";
        // Positions count sectors in the BIN file, not disc addresses, so pregaps and session gaps
        // take no room. After a 300-sector first track, the second starts at 00:04:00.
        cue << "    INDEX 01 " << msf(filePosition) << "\n";
        filePosition += t.sectors;
    }
    return cue.str();
}

bool writeDamaged(const Options& o, std::string* error) {
    fs::path sidecar = o.cuePath;
    sidecar += ".damaged";
    std::error_code ec;
    // An old sidecar is removed first, so a disc made without damaged ranges leaves none behind.
    fs::remove(sidecar, ec);
    if (o.damaged.empty()) return true;
    std::ofstream out(sidecar, std::ios::trunc);
    out << "# unreadable sectors of " << o.cuePath.filename().string() << "\n";
    // A single sector is written as one number, and a range as first-last.
    for (const auto& r : o.damaged) out << r.first << (r.last != r.first ? "-" + std::to_string(r.last) : "") << "\n";
    if (!out.good()) return *error = "cannot write " + sidecar.string(), false;
    return true;
}

}  // namespace

bool writeDisc(const Options& o, std::vector<TrackPlan>* planOut, std::string* error) {
    const int audio = o.audioTracks >= 0 ? o.audioTracks : defaultAudioTracks(o.kind);
    auto plan = planTracks(o, audio);
    if (plan.empty()) return *error = "an audio disc needs at least one audio track", false;
    if (plan.size() > host::cd::kMaxTracks)
        return *error = "a disc holds at most 99 tracks; " + std::to_string(plan.size()) + " were asked for", false;
    std::error_code ec;
    const fs::path folder = o.cuePath.parent_path().empty() ? fs::path(".") : o.cuePath.parent_path();
    if (!fs::is_directory(folder, ec)) return *error = "the folder " + folder.string() + " does not exist", false;
    fs::path bin = o.cuePath;
    bin.replace_extension(".bin");
    fs::path work = o.cuePath;
    work += ".work";
    // Leftovers from an earlier run are cleared so they cannot end up in the tree.
    fs::remove_all(work, ec);
    fs::create_directory(work, ec);
    if (ec) return *error = "cannot create the work folder " + work.string() + ": " + ec.message(), false;
    bool ok = prepareTree(o, work / "tree", error);
    BinWriter writer(bin);
    if (ok && !writer.ok()) ok = (*error = "cannot write " + bin.string(), false);
    std::uint32_t lba = 0;
    for (std::size_t i = 0; ok && i < plan.size(); ++i) {
        auto& t = plan[i];
        // The LBA advances by the session gap, then the pregap, then the track itself. The start
        // sector is recorded after the pregap.
        if (i > 0 && t.session != plan[i - 1].session) lba += host::cd::kSessionGap;
        lba += t.pregap;
        t.startLba = lba;
        if (t.mode == TrackMode::Audio) {
            // The track number seeds the synthesised audio, so each track sounds different.
            writer.audioTrack(static_cast<int>(i + 1), t.sectors);
        } else {
            fs::path iso = work / ("track" + std::to_string(i + 1) + ".iso");
            // Each data track gets its own ISO of the same tree. Only CD-Extra addresses it from
            // its disc start; other kinds use 0. dataTrack overwrites the planned size with the
            // real sector count.
            ok = makeIso(work / "tree", iso, o, o.kind == DiscKind::CdExtra ? lba : 0, error) &&
                 writer.dataTrack(iso, t.mode, lba, &t.sectors);
        }
        lba += t.sectors;
        if (ok && !writer.ok()) ok = (*error = "cannot write " + bin.string(), false);
    }
    fs::remove_all(work, ec);
    if (!ok) return false;
    // The cue is written only after every track is in the BIN, so a failed run does not rewrite
    // the cue.
    std::ofstream cue(o.cuePath, std::ios::trunc);
    cue << cueText(bin.filename().string(), plan);
    if (!cue.good()) return *error = "cannot write " + o.cuePath.string(), false;
    if (!writeDamaged(o, error)) return false;
    // planOut receives the start sectors and real sizes, which the plan from planTracks lacked.
    if (planOut) *planOut = plan;
    return true;
}

}  // namespace mkdisc
