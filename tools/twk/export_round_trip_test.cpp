// twk export end to end: every disc kind mkdisc makes, on both system kinds,
// plain and compressed, is built by the real solbuild from its cue sheet
// attached as source drive G:, exported, checked against the original
// image and by other programs (libcdio's cd-info, cdrdao), then built again
// from the exported cue sheet; the second image and its WAV files must be
// the first's byte for byte.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "builder/cd/cd_test_support.h"
#include "container/reader.h"
#include "host/drives/cd_image.h"
#include "host/drives/drives.h"
#include "tests/test_support.h"
#include "tools/twk/export_check.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;
using builder::cd::testing::attach;
using builder::cd::testing::makeDisc;
using builder::cd::testing::SystemPath;

constexpr std::size_t kRaw = 2352;

struct Case {
    const char* kind;
    bool compress;
    bool nt;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.kind;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name + (info.param.compress ? "_compressed" : "_plain") + (info.param.nt ? "_nt" : "_win95");
}

class ExportRoundTrip : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        host::Drives::ensureDefaults();
        c = ts::scratch() / "c";
        fs::create_directories(c / "IMAGES");
        ASSERT_EQ(host::Drives::setFolder('C', c), host::ERROR_SUCCESS);
    }
    // Builds the disc in drive G: into C:\IMAGES\<folder>\X.TWK.
    fs::path build(const std::string& folder) {
        std::vector<std::string> args{"--batch", "--no-summary", "--no-log", "--job", "G:",
                                      "C:\\IMAGES\\" + folder + "\\X.TWK", "--no-make-folder", "--accept-xa"};
        if (GetParam().compress) args.push_back("--compress");
        fs::create_directories(c / "IMAGES" / folder);
        auto run = ts::runProgram("solbuild", args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return c / "IMAGES" / folder / "X.TWK";
    }
    fs::path c;
};

// The container and every file beside it (its WAV files), by name.
std::map<std::string, std::string> imageFiles(const fs::path& container) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(container.parent_path()))
        files[e.path().filename().string()] = ts::readFile(e.path());
    return files;
}

// The track list cd-info prints for a cue sheet: number, address, sector and
// type of each track and the lead-out.
std::vector<std::string> cdInfoTracks(const fs::path& cue) {
    auto run = ts::runCommand({"/usr/bin/cd-info", "--no-header", "--no-device-info", "--no-disc-mode", "--no-analyze",
                               "--cue-file", cue.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::vector<std::string> tracks;
    const std::regex line(R"(^\s*\d+: \d\d:\d\d:\d\d\s+\d+ \w+)");
    std::istringstream in(run.out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line)) tracks.push_back(m[0]);
    }
    return tracks;
}

TEST_P(ExportRoundTrip, ExportBuildsBackToTheSameImageAndOtherProgramsReadIt) {
    const Case& k = GetParam();
    const fs::path original = makeDisc(k.kind, {"--audio-tracks", "2", "--track-seconds", "1.5"});
    attach('G', original);
    fs::path first;
    {
        SystemPath path(k.nt, 'G');
        first = build("FIRST");
    }
    ASSERT_TRUE(fs::exists(first));
    const fs::path cue = ts::scratch() / "out" / "EXPORTED.cue";
    fs::create_directories(cue.parent_path());
    auto exported = ts::runProgram("twk", {"export", first.string(), cue.string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const fs::path bin = cue.parent_path() / "EXPORTED.bin";

    // Sector for sector the original disc image, except the sectors the
    // container does not keep: the last one before each following track of
    // an audio track (the track table ends a track one sector before the
    // next starts). Those are silence in the export.
    auto sheet = host::cd::loadCueSheet(original, nullptr);
    ASSERT_TRUE(sheet);
    const std::string want = ts::readFile(original.parent_path() / (original.stem().string() + ".bin"));
    const std::string got = ts::readFile(bin);
    ASSERT_EQ(got.size(), want.size());
    std::set<std::size_t> silent;
    std::size_t fileSector = 0;
    for (std::size_t i = 0; i < sheet->tracks.size(); ++i) {
        const auto& t = sheet->tracks[i];
        const std::size_t sectors = t.endLba - t.startLba;
        const bool audio = t.mode == host::cd::TrackMode::Audio;
        if (audio && i + 1 < sheet->tracks.size() && sheet->tracks[i + 1].session == t.session)
            silent.insert(fileSector + sectors - 1);
        fileSector += sectors;
    }
    for (std::size_t s = 0; s < want.size() / kRaw; ++s) {
        if (silent.count(s)) {
            ASSERT_EQ(got.compare(s * kRaw, kRaw, std::string(kRaw, '\0')), 0) << "file sector " << s << " is not silence";
            continue;
        }
        ASSERT_EQ(got.compare(s * kRaw, kRaw, want, s * kRaw, kRaw), 0) << "file sector " << s;
    }

    // Every Mode 1 and Mode 2 Form 1 sector passes the separate EDC/ECC check.
    fileSector = 0;
    int checked = 0;
    for (const auto& t : sheet->tracks) {
        for (std::uint32_t lba = t.startLba; lba < t.endLba; ++lba, ++fileSector) {
            const auto* s = reinterpret_cast<const std::uint8_t*>(got.data() + fileSector * kRaw);
            if (t.mode == host::cd::TrackMode::Mode1_2352) {
                ASSERT_TRUE(exportcheck::mode1SectorOk(s, lba)) << "Mode 1 sector " << lba;
                ++checked;
            } else if (t.mode == host::cd::TrackMode::Mode2_2352) {
                ASSERT_TRUE(exportcheck::mode2Form1SectorOk(s)) << "Mode 2 sector " << lba;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked > 0, std::string(k.kind) != "audio");

    // Other programs read the cue sheet: cd-info lists the original's tracks
    // (a libcdio cue reader takes <name>.bin whatever FILE says), and cdrdao
    // takes it with every track.
    const auto tracks = cdInfoTracks(original);
    EXPECT_EQ(tracks.size(), sheet->tracks.size() + 1);
    EXPECT_EQ(cdInfoTracks(cue), tracks) << ts::readFile(cue);
    auto toc = exportcheck::cdrdaoShowToc(cue);
    EXPECT_EQ(toc.exitCode, 0) << toc.out << toc.err << ts::readFile(cue);
    std::size_t tocTracks = 0;
    for (std::size_t at = 0; (at = toc.out.find("\nTRACK ", at)) != std::string::npos; ++at) ++tocTracks;
    EXPECT_EQ(tocTracks, sheet->tracks.size()) << toc.out;

    // Built again from the export: the same image and WAV files.
    attach('G', cue);
    fs::path second;
    {
        SystemPath again(k.nt, 'G');
        second = build("SECOND");
    }
    const auto a = imageFiles(first), b = imageFiles(second);
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_TRUE(b.at(name) == bytes) << name << " differs after the round trip";
    }
}

const Case kCases[] = {
    {"data", false, false},       {"data", true, false},        {"mixed", false, false},      {"mixed", true, false},
    {"audio", false, false},      {"audio", true, false},       {"multi-data", false, false}, {"multi-data", true, false},
    {"cd-extra", false, false},   {"cd-extra", true, false},    {"cdi-bridge", false, false}, {"cdi-bridge", true, false},
    {"data", false, true},        {"data", true, true},         {"mixed", false, true},       {"mixed", true, true},
    {"audio", false, true},       {"audio", true, true},        {"multi-data", false, true},  {"multi-data", true, true},
    {"cd-extra", false, true},    {"cd-extra", true, true},     {"cdi-bridge", false, true},  {"cdi-bridge", true, true},
};
INSTANTIATE_TEST_SUITE_P(DiscKinds, ExportRoundTrip, ::testing::ValuesIn(kCases), caseName);

}  // namespace
