// End to end: the real solbuild, run as a separate process on a temporary
// host root, builds images from mkdisc discs attached as source drive G:,
// served on either system path by this test process. What it wrote is
// checked with twk, against the disc image's own sectors, in the registry,
// at a window titled "Solvane" and in the build log.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "builder/batch/solbuild_process.h"
#include "builder/cd/cd_test_support.h"
#include "builder/cd/disc_analysis.h"
#include "common/build_temps.h"
#include "container/reader.h"
#include "common/product_key.h"
#include "common/window_messages.h"
#include "host/drives/cd_drive.h"
#include "host/drives/cd_image.h"
#include "host/registry/system.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "host/win/windows.h"
#include "tests/test_support.h"

extern char** environ;

namespace builder::batch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using batchtest::Solbuild;
using batchtest::SolbuildTest;

// The mount manager's window, recording what it is sent.
class MountWindow {
public:
    MountWindow() {
        host::LONG error = 0;
        m_window = host::TopLevelWindow::create(
            common::kMountManagerTitle,
            [this](host::UINT message, host::WPARAM, host::LPARAM) -> host::LRESULT {
                std::lock_guard lock(m_mutex);
                m_messages.push_back(message);
                return 0;
            },
            nullptr, &error);
        EXPECT_TRUE(m_window) << error;
    }
    std::vector<host::UINT> messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::vector<host::UINT> m_messages;
    std::unique_ptr<host::TopLevelWindow> m_window;
};

// ---- reading what was built -------------------------------------------------

std::string userData(const host::cd::CdImage& image, std::uint32_t lba) {
    std::string sector(2352, '\0');
    std::size_t got = 0;
    EXPECT_EQ(image.readSector(lba, host::cd::SectorFormat::UserData, reinterpret_cast<unsigned char*>(sector.data()),
                               sector.size(), &got),
              host::ERROR_SUCCESS)
        << lba;
    sector.resize(got);
    return sector;
}

// The data chunk of a WAV file.
std::string wavData(const std::string& wav) {
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const std::uint32_t size = static_cast<unsigned char>(wav[at + 4]) | static_cast<unsigned char>(wav[at + 5]) << 8 |
                                   static_cast<unsigned char>(wav[at + 6]) << 16 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 7])) << 24;
        if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data chunk";
    return {};
}

// `twk extract` of the image holds the disc's first data track, sector 16 on.
void expectDataTrack(const fs::path& container, const container::ReaderTrack& track, const host::cd::CdImage& image) {
    const fs::path plain = container.parent_path() / "extracted.iso";
    auto run = testsupport::runProgram("twk", {"extract", container.string(), plain.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = testsupport::readFile(plain);
    fs::remove(plain);
    ASSERT_EQ(bytes.size(), std::uint64_t{track.storedEnd} * 2048);
    const host::cd::CueTrack* source = image.firstDataTrack();
    ASSERT_NE(source, nullptr);
    // The track is read up to its last readable sector, which may stop short
    // of the cue sheet's run-out.
    EXPECT_LE(track.storedEnd, source->endLba);
    EXPECT_GT(track.storedEnd + 160, source->endLba);
    for (std::uint32_t lba = source->startLba + 16; lba < track.storedEnd; ++lba)
        ASSERT_EQ(bytes.compare(std::size_t{lba} * 2048, 2048, userData(image, lba)), 0) << "sector " << lba;
}

// Each audio track's WAV file holds the disc's samples of that track. The
// last audio track of a CD-Extra disc's first session runs in the track table
// up to the data session, across the unreadable gap between the sessions: its
// samples end at the gap.
void expectWav(const fs::path& folder, const container::TrackEntry& entry, const host::cd::CdImage& image) {
    const std::string samples = wavData(testsupport::readFile(folder / entry.name));
    const host::cd::CueTrack* track = image.trackAt(entry.start);
    ASSERT_NE(track, nullptr) << entry.name;
    const std::uint32_t end = std::min(entry.end, track->endLba);
    const std::size_t expected = std::size_t{end - entry.start} * 2352;
    ASSERT_GE(samples.size(), expected) << entry.name;
    for (std::uint32_t lba = entry.start; lba < end; ++lba)
        ASSERT_EQ(samples.compare(std::size_t{lba - entry.start} * 2352, 2352, userData(image, lba)), 0)
            << entry.name << " sector " << lba;
    // What completes the last chunk is silence.
    EXPECT_EQ(samples.find_first_not_of('\0', expected), std::string::npos) << entry.name;
}

// Answers every question Yes (the XA question of the analysis on NT).
class YesBox : public host::MessageBoxPort {
public:
    int show(std::string_view, std::string_view, host::UINT) override { return host::IDYES; }
};

// The disc as the wizard's analysis sees it, whose track ends the build's
// figures count.
cd::DiscDescription analyse(char letter) {
    YesBox yes;
    cd::FastClock clock;
    cd::CdAccess access(yes, clock);
    cd::RecordingProgress progress;
    cd::DiscDescription disc;
    disc.driveNumber = static_cast<std::uint8_t>(letter - 0x40);
    EXPECT_EQ(cd::AnalyseDisc(access, disc, progress), cd::AnalysisResult::Done);
    return disc;
}

// The summary figures as the build log must show them.
struct Figures {
    std::uint32_t headerBytes = 0, written = 0, dataBytes = 0, audioBytes = 0;
    int dataTracks = 0, audioTracks = 0;
    bool compressed = false;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
    return out;
}

std::string figureLine(const std::string& figure, const char* rest) {
    char line[128];
    std::snprintf(line, sizeof line, "%9s%s", figure.c_str(), rest);
    return line;
}

void expectLogEntry(const fs::path& log, const std::string& dosPath, const Figures& f) {
    const std::vector<std::string> got = lines(testsupport::readFile(log));
    ASSERT_EQ(got.size(), 10u) << testsupport::readFile(log);
    EXPECT_EQ(got[0].rfind("Caching Summary for " + dosPath + " at ", 0), 0u) << got[0];
    // hh:mmAM on Weekday, Month dd, yyyy
    EXPECT_NE(got[0].find(" on "), std::string::npos);
    unsigned h = 0, m = 0, s = 0;
    ASSERT_EQ(std::sscanf(got[7].c_str(), " %u:%u:%u Time to perform cache", &h, &m, &s), 3) << got[7];
    const std::uint32_t elapsed = std::max(1u, h * 3600 + m * 60 + s);
    const std::uint32_t onCd = f.dataBytes + f.audioBytes;
    const std::string dataRatio =
        f.compressed ? std::to_string(static_cast<int>(100.0 - f.written * 100.0 / f.dataBytes)) + "%" : "N/A";
    const std::vector<std::string> want = {
        figureLine(std::to_string(onCd), " Bytes available on CD"),
        figureLine(std::to_string(f.headerBytes + f.written), " Bytes in .TWK file"),
        figureLine(std::to_string(f.dataTracks), " Data Tracks Built"),
        figureLine(dataRatio, " Data Compression Ratio"),
        figureLine(std::to_string(f.audioTracks), " Audio Tracks Built"),
        figureLine(f.audioTracks ? "0%" : "N/A", " Audio Compressio Ratio"),
        got[7],
        figureLine(std::to_string(onCd / elapsed), " Bytes per second transferred"),
        "",
    };
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i + 1], want[i]) << "log line " << i + 2;
}

// ---- the matrix ---------------------------------------------------------------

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

class SolbuildBuilds : public SolbuildTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SolbuildBuilds, ImageMatchesTheDiscAndIsRegisteredAndLogged) {
    const Case& k = GetParam();
    const fs::path cue = cd::testing::makeDisc(k.kind, {"--audio-tracks", "2", "--track-seconds", "1.5"});
    cd::testing::attach('G', cue);
    cd::testing::SystemPath path(k.nt, 'G');
    MountWindow window;

    std::vector<std::string> args{"--batch", "--no-summary", "--job", "G:", "C:\\IMAGES\\X.TWK", "--accept-xa"};
    if (k.compress) args.push_back("--compress");
    Solbuild run(args, work);
    const int status = run.wait();
    ASSERT_EQ(status, 0) << run.err();

    // CreateFolder defaults to on: the image has a folder of its own.
    const std::string dosPath = "C:\\IMAGES\\X\\X.TWK";
    const fs::path container = c / "IMAGES" / "X" / "X.TWK";
    ASSERT_TRUE(fs::exists(container)) << run.err();
    auto verify = testsupport::runProgram("twk", {"verify", container.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;

    std::string error;
    auto image = host::cd::CdImage::open(cue, &error);
    ASSERT_TRUE(image) << error;
    auto reader = container::ContainerReader::open(container);
    ASSERT_TRUE(reader) << reader.message();
    // The description is the volume label by default (an audio CD has none).
    EXPECT_EQ((*reader)->header().description, std::string(k.kind) == "audio" ? "" : "SOLVANE_DISC");
    Figures f;
    f.headerBytes = (*reader)->header().isMultiTrack() ? 10102 : 512;
    f.written = static_cast<std::uint32_t>((*reader)->fileSize() - f.headerBytes);
    bool dataChecked = false;
    for (const container::ReaderTrack& t : (*reader)->tracks()) {
        if (t.entry.isAudio()) {
            expectWav(container.parent_path(), t.entry, *image);
            ++f.audioTracks;
            f.audioBytes += (t.entry.end - t.entry.start) * 2352;  // as extracted
            continue;
        }
        ASSERT_TRUE(t.entry.isData());
        if (!dataChecked) expectDataTrack(container, t, *image);
        dataChecked = true;
        ++f.dataTracks;
        f.compressed = f.compressed || t.entry.type == 1;
    }
    // Bytes on the CD count the tracks as analysed before the build.
    const cd::DiscDescription disc = analyse('G');
    const bool raw = disc.discKind == container::kDiscCdiBridge || disc.discKind == container::kDiscCdExtra;
    // A multi-track build counts each data track's sectors inclusive of its end (end - start + 1).
    if ((*reader)->header().isMultiTrack()) f.dataBytes = cd::SelectedSectors(disc, true, false) * (raw ? 2352 : 2048);
    else f.dataBytes = (disc.tracks[0].end - disc.tracks[0].start) * 2048;
    EXPECT_EQ(f.compressed, k.compress);
    EXPECT_EQ(dataChecked, std::string(k.kind) != "audio");
    if (f.dataTracks == 0) f.dataBytes = 0;

    EXPECT_EQ(common::readProductString(common::kContainerIndex), dosPath);
    EXPECT_EQ(window.messages(), std::vector<host::UINT>{common::WM_MOUNT_RELOAD});
    expectLogEntry(work / "Solvane build.log", dosPath, f);
    EXPECT_EQ(run.out(), "") << "--no-summary prints no summary";
}

const Case kCases[] = {
    {"data", false, false},       {"data", true, false},       {"mixed", false, false},
    {"mixed", true, false},       {"audio", false, false},     {"cd-extra", false, false},
    {"cdi-bridge", false, false}, {"multi-data", false, false}, {"multi-data", true, false},
    {"data", false, true},        {"data", true, true},        {"mixed", false, true},
    {"mixed", true, true},        {"audio", false, true},      {"cd-extra", false, true},
    {"cdi-bridge", false, true},  {"multi-data", false, true},  {"multi-data", true, true},
};
INSTANTIATE_TEST_SUITE_P(DiscKinds, SolbuildBuilds, ::testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace builder::batch

namespace builder::batch {
namespace {

TEST_F(SolbuildTest, JobsBuildInOrderWithTheirOptionsAndPrintTheSummary) {
    const fs::path cue = cd::testing::makeDisc("data");
    cd::testing::attach('G', cue);
    cd::testing::SystemPath path(false, 'G');
    MountWindow window;
    Solbuild run({"--batch", "--no-log", "--job", "G:", "C:\\IMAGES\\ONE", "--no-make-folder", "--description", "First",
                  "--job", "g", "TWO", "--compress"},
                 work);
    const int status = run.wait();
    ASSERT_EQ(status, 0) << run.err();

    // A bare name goes to the first drive that takes files, in a folder of its own.
    const fs::path one = c / "IMAGES" / "ONE.TWK", two = c / "TWO" / "TWO.TWK";
    auto first = container::ContainerReader::open(one);
    auto second = container::ContainerReader::open(two);
    ASSERT_TRUE(first) << first.message();
    ASSERT_TRUE(second) << second.message();
    EXPECT_EQ((*first)->header().description, "First");
    EXPECT_EQ((*second)->header().description, "SOLVANE_DISC");
    EXPECT_EQ((*first)->tracks().at(0).entry.type, 0);
    EXPECT_EQ((*second)->tracks().at(0).entry.type, 1);

    EXPECT_EQ(common::readProductString(common::kContainerIndex), "C:\\IMAGES\\ONE.TWK;C:\\TWO\\TWO.TWK");
    EXPECT_EQ(window.messages(), (std::vector<host::UINT>{common::WM_MOUNT_RELOAD, common::WM_MOUNT_RELOAD}));
    EXPECT_FALSE(fs::exists(work / "Solvane build.log"));

    // The summary: the caption, then the eight figures with their labels.
    const std::vector<std::string> out = lines(run.out());
    ASSERT_EQ(out.size(), 18u) << run.out();
    EXPECT_EQ(out[0], "Caching Summary for C:\\IMAGES\\ONE.TWK:");
    EXPECT_EQ(out[9], "Caching Summary for C:\\TWO\\TWO.TWK:");
    const char* labels[] = {"Bytes available on CD", "Bytes in image file",   "Data Tracks Built",
                            "Data Compression Ratio", "Audio Tracks Built",   "Audio Compression Ratio",
                            "Time to perform build",  "Bytes per second transferred"};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(out[1 + i].substr(10), labels[i]);
        EXPECT_EQ(out[10 + i].substr(10), labels[i]);
    }
    EXPECT_EQ(out[1 + 1], figureLine(std::to_string(fs::file_size(one)), " Bytes in image file"));
    EXPECT_EQ(out[1 + 3], figureLine("N/A", " Data Compression Ratio"));
    EXPECT_EQ(out[10 + 5], figureLine("N/A", " Audio Compression Ratio"));
    // Progress went to stderr: both data status lines and "Complete".
    EXPECT_NE(run.err().find("G: data: Building Track 1 of 1"), std::string::npos) << run.err();
    EXPECT_NE(run.err().find("G: data: Data Tracks Build Complete"), std::string::npos);
    EXPECT_NE(run.err().find("G: 100%  Complete"), std::string::npos);
}

TEST_F(SolbuildTest, InterruptCancelsDeletesTheImageAndExitsOne) {
    const fs::path cue = cd::testing::makeDisc("mixed", {"--filler-mib", "300", "--audio-tracks", "1"});
    cd::testing::attach('G', cue);
    cd::testing::SystemPath path(true, 'G');
    MountWindow window;
    Solbuild run({"--batch", "--job", "G:", "C:\\IMAGES\\BIG", "--compress"}, work);
    const fs::path container = c / "IMAGES" / "BIG" / "BIG.TWK";
    // Interrupt once the data copy is well under way (under the temporary name).
    const fs::path temp = c / "IMAGES" / "BIG" / (".BIG.TWK.solbuild-" + std::to_string(run.pid()) + ".tmp");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    auto size = [&] {
        std::error_code ec;
        const auto bytes = fs::file_size(temp, ec);
        return ec ? 0 : bytes;
    };
    while (size() < 4u << 20 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_GE(size(), 4u << 20) << run.err();
    run.signal(SIGINT);
    const int status = run.wait();
    EXPECT_EQ(status, 1) << run.err();

    EXPECT_FALSE(fs::exists(container)) << "the cancelled image is deleted";
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(c / "IMAGES" / "BIG" / "BIG_2.WAV"));
    EXPECT_NE(run.err().find("cancelling the build"), std::string::npos) << run.err();
    EXPECT_NE(run.err().find("0 of 1 images built"), std::string::npos) << run.err();
    EXPECT_EQ(common::readProductString(common::kContainerIndex), "");
    EXPECT_TRUE(window.messages().empty());
    EXPECT_FALSE(fs::exists(work / "Solvane build.log")) << "a cancelled job writes no log entry";
    EXPECT_EQ(run.out(), "");
}

// Build temporaries left in `folder`.
std::size_t temporaries(const fs::path& folder) {
    std::size_t count = 0;
    long pid = 0;
    for (const auto& e : fs::directory_iterator(folder)) count += common::isBuildTempName(e.path().filename().string(), &pid);
    return count;
}

// A killed build's temporaries are cleared by the next build into the folder,
// whatever its image's name, or by the service's start-up through solhost;
// a build still running (here: stopped) keeps its own through both.
TEST_F(SolbuildTest, AKilledBuildLeavesNoHalfImageAndTheNextBuildClearsItsTemporaries) {
    const fs::path cue = cd::testing::makeDisc("mixed", {"--filler-mib", "96", "--audio-tracks", "1"});
    cd::testing::attach('G', cue);
    cd::testing::SystemPath path(false, 'G');
    struct KillCase {
        int signal;
        const char* name;
        int status;
        std::size_t temporariesLeft;
        bool clearedByStartUp;  // else by the next build
    } cases[] = {{SIGHUP, "HUP", 1, 0, false},
                 {SIGPIPE, "PIPE", 1, 0, false},
                 {SIGKILL, "KILL", 128 + SIGKILL, 1, false},
                 {SIGKILL, "KILLED", 128 + SIGKILL, 1, true}};
    for (const KillCase& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string name = k.name;
        Solbuild run({"--batch", "--no-log", "--no-summary", "--job", "G:", "C:\\IMAGES\\" + name}, work);
        const fs::path folder = c / "IMAGES" / name;
        const fs::path temp = folder / ("." + name + ".TWK.solbuild-" + std::to_string(run.pid()) + ".tmp");
        // Stop the build once its data copy is under way, then signal it.
        auto size = [&] {
            std::error_code ec;
            const auto bytes = fs::file_size(temp, ec);
            return ec ? 0 : bytes;
        };
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (size() < 2u << 20 && !run.ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        run.signal(SIGSTOP);
        ASSERT_GE(size(), 2u << 20) << run.err();
        EXPECT_FALSE(fs::exists(folder / (name + ".TWK"))) << "nothing under the image's name while it is built";
        if (k.signal == SIGKILL) {
            // Another build into the folder, and the service's start-up, while this one still runs.
            Solbuild beside({"--batch", "--no-log", "--no-summary", "--job", "G:", "C:\\IMAGES\\" + name + "\\BESIDE",
                             "--no-make-folder", "--no-data"},
                            work);
            ASSERT_EQ(beside.wait(), 0) << beside.err();
            // Nor does what `solhost reboot` clears.
            EXPECT_TRUE(common::removeTempsOfEndedBuilds().empty());
            EXPECT_TRUE(fs::exists(temp)) << "a running build's temporary is left alone";
            EXPECT_EQ(temporaries(folder), 1u);
        }
        run.signal(k.signal);
        run.signal(SIGCONT);
        EXPECT_EQ(run.wait(), k.status) << run.err();

        // Whatever carries the image's names is a whole image: here, nothing.
        EXPECT_FALSE(fs::exists(folder / (name + ".TWK")));
        EXPECT_FALSE(fs::exists(folder / (name + "_2.WAV")));
        EXPECT_EQ(temporaries(folder), k.temporariesLeft);
        EXPECT_EQ(common::readProductString(common::kContainerIndex).find(name + ".TWK"), std::string::npos);

        if (k.clearedByStartUp) {
            // What `solhost reboot` clears (its own test shows it does; here
            // the fixture's service holds the device a second one would need).
            const auto removed = common::removeTempsOfEndedBuilds();
            ASSERT_EQ(removed.size(), 1u);
            EXPECT_EQ(removed[0].count, 1u);
            EXPECT_TRUE(fs::equivalent(removed[0].folder, folder)) << removed[0].folder;
            EXPECT_EQ(temporaries(folder), 0u);
        }
        // The next build into the folder removes what a killed build left.
        Solbuild next({"--batch", "--no-log", "--no-summary", "--job", "G:", "C:\\IMAGES\\" + name + "\\NEXT",
                       "--no-make-folder", "--no-data"},
                      work);
        ASSERT_EQ(next.wait(), 0) << next.err();
        EXPECT_EQ(temporaries(folder), 0u);
        auto verify = testsupport::runProgram("twk", {"verify", (folder / "NEXT.TWK").string()});
        EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
        fs::remove_all(folder);
        ASSERT_TRUE(host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey)
                        .setString(common::kContainerIndex, "") == host::ERROR_SUCCESS);
    }
}

struct UsageCase {
    std::vector<std::string> args;
    const char* message;  // what stderr must name
};

TEST_F(SolbuildTest, UsageErrorsExitTwoNamingWhatIsWrong) {
    const fs::path cue = cd::testing::makeDisc("data");
    cd::testing::attach('G', cue);
    cd::testing::SystemPath path(false, 'G');
    std::vector<std::string> tooMany{"--batch"};
    for (int i = 0; i < 24; ++i) tooMany.insert(tooMany.end(), {"--job", "G:", "X" + std::to_string(i)});
    const UsageCase cases[] = {
        {{"--batch"}, "no job given"},
        {{"--batch", "--job", "G:"}, "PATH is required"},
        {{"--batch", "--job", "GG", "X"}, "--job GG: the drive must be a drive letter"},
        {{"--batch", "--frobnicate", "--job", "G:", "X"}, "--frobnicate"},
        {{"--batch", "--start", "Someday 10:00", "--job", "G:", "X"}, "--start Someday 10:00"},
        {{"--batch", "--start", "Mon 24:00", "--job", "G:", "X"}, "--start Mon 24:00"},
        {{"--batch", "--job", "G:", "X", "--audio-format", "pcm:1:2:3"}, "--audio-format pcm:1:2:3"},
        {{"--batch", "--job", "G:", "X", "--audio-method", "tape"}, "--audio-method"},
        {{"--batch", "--job", "G:", "X", "--no-data", "--no-audio"}, "--job G: --no-data and --no-audio leave nothing to build"},
        {tooMany, "24 jobs given; a batch builds at most 23"},
        {{"--batch", "--job", "C:", "X"}, "drive C: is not a CD-ROM drive"},
        {{"--batch", "--job", "G:", "Q:\\X"}, "Q:\\X: Invalid destination drive letter"},
        {{"--batch", "--job", "G:", "C:\\NONE\\X"}, "C:\\NONE\\X: Directory specified does not exist"},
    };
    for (const UsageCase& u : cases) {
        SCOPED_TRACE(u.message);
        Solbuild run(u.args, work);
        EXPECT_EQ(run.wait(), 2);
        EXPECT_NE(run.err().find(u.message), std::string::npos) << run.err();
    }
    EXPECT_FALSE(fs::exists(c / "IMAGES" / "X" / "X.TWK"));
    // The missing folder is named as Linux sees it, too.
    Solbuild missing({"--batch", "--job", "G:", "C:\\NONE\\X"}, work);
    EXPECT_EQ(missing.wait(), 2);
    EXPECT_NE(missing.err().find("(C:\\NONE, the folder " + (c / "NONE").string() + ")"), std::string::npos)
        << missing.err();
    // Help documents the build and the job options and exits 0.
    Solbuild help({"--help"}, work);
    EXPECT_EQ(help.wait(), 0);
    for (const char* option : {"--no-summary", "--no-log", "--lower-priority", "--start", "--description", "--compress",
                               "--no-data", "--no-audio", "--binary-search", "--ignore-errors", "--make-folder",
                               "--no-make-folder", "--audio-format", "--list-audio-formats"})
        EXPECT_NE(help.out().find(option), std::string::npos) << option;
}

// Jobs refused after the command line was read (the drive holds no disc, the
// disc leaves nothing to build) name their drive with one colon, as every
// other message does.
TEST_F(SolbuildTest, RefusedJobsNameTheirDriveWithOneColon) {
    cd::testing::attach('G', cd::testing::makeDisc("audio", {"--audio-tracks", "2", "--track-seconds", "1"}));
    cd::testing::SystemPath path(false, 'G');
    const fs::path gone = cd::testing::makeDisc("data", {}, "gone");
    cd::testing::attach('H', gone);
    fs::remove(gone);
    fs::remove(fs::path(gone).replace_extension(".bin"));
    Solbuild run({"--batch", "--no-log", "--job", "H:", "A", "--job", "G:", "B", "--no-audio"}, work);
    EXPECT_EQ(run.wait(), 1);
    const std::string err = run.err();
    for (const char* message : {"drive H: holds no disc; this job is not built",
                                "the disc in drive G: leaves nothing to build (it has 0 data and 2 audio tracks)",
                                "0 of 2 images built"})
        EXPECT_NE(err.find(message), std::string::npos) << message << "\n" << err;
    EXPECT_EQ(err.find("::"), std::string::npos) << err;
}

// A mixed disc of one data and one audio track (1 s) in G:, served on the 95 path.
class SolbuildMixed : public SolbuildTest {
protected:
    void SetUp() override {
        SolbuildTest::SetUp();
        cue = cd::testing::makeDisc("mixed", {"--audio-tracks", "1", "--track-seconds", "1"});
        cd::testing::attach('G', cue);
        path = std::make_unique<cd::testing::SystemPath>(false, 'G');
    }
    fs::path cue;
    std::unique_ptr<cd::testing::SystemPath> path;
};

TEST_F(SolbuildMixed, EveryJobIsCheckedFirstAndABadJobStopsOnlyItself) {
    // A folder name that leaves no room for "_2.WAV" in a track entry.
    const std::string longFolder = "C:\\IMAGES\\" + std::string(110, 'F');
    fs::create_directories(c / "IMAGES" / std::string(110, 'F'));
    // The WAV file of job BAD cannot be created: a folder has its name.
    fs::create_directories(c / "IMAGES" / "BAD_2.WAV");
    Solbuild run({"--batch", "--no-log", "--no-summary",                       //
                  "--job", "G:", "C:\\IMAGES\\ONE", "--no-make-folder",      // built
                  "--job", "G:", "C:\\NONE\\TWO", "--no-make-folder",        // no such folder: refused first
                  "--job", "G:", "C:\\IMAGES\\BAD", "--no-make-folder",      // fails while it builds
                  "--job", "G:", longFolder + "\\LONG", "--no-make-folder",   // WAV path too long: refused first
                  "--job", "G:", "C:\\IMAGES\\ONE.TWK", "--no-make-folder",  // the same image as ONE: refused
                  "--job", "G:", "C:\\IMAGES\\SIX", "--no-make-folder"},     // built
                 work);
    EXPECT_EQ(run.wait(), 2) << "a job with a usage error counts";
    const std::string err = run.err();
    EXPECT_TRUE(fs::exists(c / "IMAGES" / "ONE.TWK")) << err;
    EXPECT_TRUE(fs::exists(c / "IMAGES" / "SIX.TWK")) << err;
    EXPECT_FALSE(fs::exists(c / "IMAGES" / "BAD.TWK"));
    EXPECT_TRUE(fs::is_empty(c / "IMAGES" / std::string(110, 'F')));
    // Every refusal comes before the first build starts.
    const std::size_t firstBuild = err.find("G: building");
    ASSERT_NE(firstBuild, std::string::npos) << err;
    for (const char* refusal : {"C:\\NONE\\TWO: Directory specified does not exist", "_2.WAV does not fit",
                                "C:\\IMAGES\\ONE.TWK: two jobs would write this image; the later job is not built"}) {
        const std::size_t at = err.find(refusal);
        EXPECT_NE(at, std::string::npos) << refusal << "\n" << err;
        EXPECT_LT(at, firstBuild) << refusal;
    }
    // The failing job names its WAV file by the DOS path of the job.
    EXPECT_NE(err.find("Unable to open file, C:\\IMAGES\\BAD_2.WAV."), std::string::npos) << err;
    EXPECT_NE(err.find("solbuild: C:\\IMAGES\\BAD.TWK not built"), std::string::npos) << err;
    EXPECT_NE(err.find("solbuild: 2 of 6 images built; 4 not built"), std::string::npos) << err;
    EXPECT_EQ(common::readProductString(common::kContainerIndex), "C:\\IMAGES\\ONE.TWK;C:\\IMAGES\\SIX.TWK");
}

// GAME.V1 and GAME.V2 in one folder both name their audio track GAME_2.WAV.
TEST_F(SolbuildMixed, ABatchNeverReplacesAFileAndNamesIt) {
    fs::create_directories(c / "COL");
    fs::create_directories(c / "TWO");
    const auto job = [](const std::string& dos) {
        return std::vector<std::string>{"--job", "G:", dos, "--no-make-folder"};
    };
    struct Step {
        const char* name;
        std::vector<std::string> jobs;
        int status;
        const char* named;  // the refusal stderr must print, or nullptr
    };
    std::vector<std::string> both = job("C:\\TWO\\GAME.V1");
    for (const std::string& a : job("C:\\TWO\\GAME.V2")) both.push_back(a);
    const Step steps[] = {
        {"first image", job("C:\\COL\\GAME.V1"), 0, nullptr},
        {"second image wants the first's audio file", job("C:\\COL\\GAME.V2"), 1,
         "C:\\COL\\GAME_2.WAV exists and a batch build never replaces a file"},
        {"the same image again", job("C:\\COL\\GAME.V1"), 1, "C:\\COL\\GAME.V1.TWK, C:\\COL\\GAME_2.WAV exist"},
        {"two jobs of one batch", both, 2, "C:\\TWO\\GAME_2.WAV: two jobs would write this file"},
    };
    std::string before;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        std::vector<std::string> args{"--batch", "--no-log", "--no-summary"};
        args.insert(args.end(), step.jobs.begin(), step.jobs.end());
        Solbuild run(args, work);
        EXPECT_EQ(run.wait(), step.status) << run.err();
        if (step.named) {
            EXPECT_NE(run.err().find(step.named), std::string::npos) << run.err();
        }
        if (before.empty()) before = testsupport::readFile(c / "COL" / "GAME_2.WAV");
        // The first image keeps its own audio whatever came later.
        EXPECT_EQ(testsupport::readFile(c / "COL" / "GAME_2.WAV"), before);
        ASSERT_EQ(before.substr(0, 4), "RIFF");
    }
    EXPECT_FALSE(fs::exists(c / "COL" / "GAME.V2.TWK")) << "nothing of a refused job is written";
    EXPECT_TRUE(fs::exists(c / "TWO" / "GAME.V1.TWK"));
    EXPECT_FALSE(fs::exists(c / "TWO" / "GAME.V2.TWK"));
    auto verify = testsupport::runProgram("twk", {"verify", (c / "COL" / "GAME.V1.TWK").string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

TEST_F(SolbuildMixed, WithoutItsDataTracksTheImageIsReadByEveryReader) {
    Solbuild run({"--batch", "--no-log", "--job", "G:", "C:\\IMAGES\\NODATA", "--no-data"}, work);
    ASSERT_EQ(run.wait(), 0) << run.err();
    const fs::path container = c / "IMAGES" / "NODATA" / "NODATA.TWK";
    EXPECT_EQ(fs::file_size(container), 10102u);
    auto verify = testsupport::runProgram("twk", {"verify", container.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    auto reader = container::ContainerReader::open(container);
    ASSERT_TRUE(reader) << reader.message();
    ASSERT_EQ((*reader)->tracks().size(), 2u);
    const container::ReaderTrack& data = (*reader)->tracks()[0];
    EXPECT_EQ(data.entry.dataOffset, 10102u);
    EXPECT_EQ(data.storedEnd, data.entry.start);
    std::string error;
    auto image = host::cd::CdImage::open(cue, &error);
    ASSERT_TRUE(image) << error;
    expectWav(container.parent_path(), (*reader)->tracks()[1].entry, *image);
}

TEST_F(SolbuildMixed, EveryCodecOfTheCatalogueCanBeNamedAndListed) {
    // Both runs write the same output files: each is read before the next.
    Solbuild list({"--list-audio-formats"}, work);
    ASSERT_EQ(list.wait(), 0) << list.err();
    const std::string listed = list.out();
    Solbuild help({"--help"}, work);
    ASSERT_EQ(help.wait(), 0);
    struct Case {
        const char* spelling;     // as --help shows it
        const char* example;      // a format --list-audio-formats offers
        std::uint16_t tag;
    } cases[] = {{"pcm:RATE:BITS:CHANNELS (PCM)", "pcm:22050:16:2", 1},
                 {"ms-adpcm:RATE:CHANNELS (MS ADPCM)", "ms-adpcm:22050:2", 2},
                 {"alaw:RATE:CHANNELS (CCITT A-Law)", "alaw:8000:1", 6},
                 {"mulaw:RATE:CHANNELS (CCITT u-Law)", "mulaw:11025:2", 7},
                 {"ima-adpcm:RATE:CHANNELS (IMA ADPCM)", "ima-adpcm:44100:2", 0x11},
                 {"gsm:RATE (GSM 6.10)", "gsm:8000", 0x31},
                 {"mp3:RATE:CHANNELS:KBIT (MPEG Layer-3)", "mp3:44100:2:128", 0x55}};
    // CLI11 may wrap the help text; compare without line breaks and indents.
    std::string helpText;
    for (char ch : help.out())
        if (ch != '\n' && ch != ' ') helpText += ch;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.example);
        std::string spelling;
        for (const char* p = k.spelling; *p; ++p)
            if (*p != ' ') spelling += *p;
        EXPECT_NE(helpText.find(spelling), std::string::npos) << help.out();
        EXPECT_NE(listed.find(std::string(k.example) + " "), std::string::npos) << listed;
    }
    // A build in one of them writes its WAV file in that format.
    Solbuild run({"--batch", "--no-log", "--job", "G:", "C:\\IMAGES\\GSM", "--no-data", "--audio-format", "gsm:8000"},
                 work);
    ASSERT_EQ(run.wait(), 0) << run.err();
    const std::string wav = testsupport::readFile(c / "IMAGES" / "GSM" / "GSM_2.WAV");
    ASSERT_GT(wav.size(), 40u);
    EXPECT_EQ(static_cast<unsigned char>(wav[20]) | static_cast<unsigned char>(wav[21]) << 8, 0x31);
    // Figures a codec refuses are a usage error naming the value.
    for (const char* bad : {"gsm:8000:1", "mp3:44100:2:100", "ima-adpcm:44100:3", "flac:44100:2"}) {
        Solbuild refused({"--batch", "--job", "G:", "X", "--audio-format", bad}, work);
        EXPECT_EQ(refused.wait(), 2) << bad;
        EXPECT_NE(refused.err().find(std::string("--audio-format ") + bad), std::string::npos) << refused.err();
    }
}

TEST_F(SolbuildTest, ATrackCutShortIsNamedWithItsSectorsAndTheStatusSaysSo) {
    const fs::path cue = cd::testing::makeDisc("data", {"--damaged", "100"});
    cd::testing::attach('G', cue);
    cd::testing::SystemPath path(false, 'G');
    const cd::DiscDescription disc = analyse('G');
    const std::uint32_t expected = disc.tracks[0].end - 16;
    Solbuild run({"--batch", "--no-log", "--no-summary", "--job", "G:", "C:\\IMAGES\\CUT", "--no-binary-search"},
                 work);
    EXPECT_EQ(run.wait(), 3) << run.err();
    const std::string err = run.err();
    EXPECT_NE(err.find("G: track 1 of C:\\IMAGES\\CUT\\CUT.TWK cut short: 84 of " + std::to_string(expected) +
                       " sectors stored"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("solbuild: 1 of 1 images built; 1 track ends early at an unreadable sector"), std::string::npos)
        << err;
    // The image holds what could be read, and is registered.
    auto reader = container::ContainerReader::open(c / "IMAGES" / "CUT" / "CUT.TWK");
    ASSERT_TRUE(reader) << reader.message();
    EXPECT_EQ((*reader)->tracks()[0].storedEnd, 100u);
    EXPECT_EQ(common::readProductString(common::kContainerIndex), "C:\\IMAGES\\CUT\\CUT.TWK");
}

TEST_F(SolbuildTest, WithADisplayJobsNeedBatch) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Solbuild run({"--job", "G:", "X"}, work);
    EXPECT_EQ(run.wait(), 2);
    EXPECT_NE(run.err().find("--job builds from the command line only with --batch"), std::string::npos) << run.err();
    ::unsetenv("QT_QPA_PLATFORM");
}

}  // namespace
}  // namespace builder::batch

namespace builder::batch {
namespace {

// An analog build through the simulated card on its waiting clock, direct
// and pre-cached ("PreCacheAnalog"): each WAV file holds its track, exactly,
// after the drive's lead-in, and no temporary file is left.
TEST_F(SolbuildTest, AnalogMethodRecordsEachTrackThroughTheSoundCard) {
    const fs::path cue = cd::testing::makeDisc("mixed", {"--audio-tracks", "2", "--track-seconds", "1"});
    cd::testing::attach('G', cue);
    cd::testing::SystemPath path(false, 'G');
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, host::kHostSettingsKey).setString("SoundCard", "simulated:virtual");
    std::string error;
    auto drive = host::cd::CdDrive::open(cue, &error);
    host::cd::Toc toc;
    ASSERT_EQ(drive->readToc(&toc), host::ERROR_SUCCESS);
    for (host::DWORD preCache : {0u, 1u}) {
        SCOPED_TRACE(preCache);
        common::readBuilderDword("PreCacheAnalog");
        ASSERT_TRUE(common::writeProductDword("PreCacheAnalog", preCache));
        const std::string name = preCache ? "P" : "D";
        Solbuild run({"--batch", "--no-summary", "--job", "G:", "C:\\IMAGES\\" + name, "--no-make-folder",
                      "--audio-method", "analog"},
                     work);
        ASSERT_EQ(run.wait(), 0) << run.err();
        for (std::size_t k = 1; k < 3; ++k) {
            const std::uint32_t start = toc.tracks[k].startLba;
            const std::uint32_t end = k + 1 < toc.tracks.size() ? toc.tracks[k + 1].startLba : toc.leadOutLba;
            std::string track((end - start) * 2352, '\0');
            for (std::uint32_t lba = start; lba < end; ++lba)
                drive->readRaw(lba, host::cd::RawMode::Cdda, reinterpret_cast<unsigned char*>(&track[(lba - start) * 2352]));
            const std::string wav = testsupport::readFile(c / "IMAGES" / (name + "_" + std::to_string(k + 1) + ".WAV"));
            const std::size_t leadIn = 44100 / 5 * 4;  // the simulated drive's 200 ms seek
            ASSERT_GE(wav.size(), 58 + leadIn + track.size());
            EXPECT_EQ(wav.substr(58, leadIn), std::string(leadIn, '\0'));
            EXPECT_TRUE(wav.compare(58 + leadIn, track.size(), track) == 0) << "track " << k + 1;
        }
        for (const auto& e : fs::directory_iterator(c / "IMAGES"))
            EXPECT_NE(e.path().filename().string().rfind("vc", 0), 0u) << e.path();
    }
}

}  // namespace
}  // namespace builder::batch
