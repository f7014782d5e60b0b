// CD access and disc analysis on discs of every kind, on both system paths,
// checked against readers none of us wrote (cdrdao, cd-info, iso-info).

#include "builder/cd/cd_access.h"

#include <gtest/gtest.h>

#include <regex>

#include "builder/cd/cd_test_support.h"
#include "builder/cd/disc_analysis.h"
#include "host/drives/cd_drive.h"
#include "host/drives/cd_image.h"
#include "tests/test_support.h"

namespace builder::cd {
namespace {

using namespace builder::cd::testing;
namespace fs = std::filesystem;

constexpr char kLetter = 'G';

// A track as a peer reader reports it: its start sector and whether it holds data.
struct PeerTrack {
    std::uint32_t start = 0;
    bool data = false;
};

// "TRACK  3  Mode MODE2_RAW:" ... "START  00:10:00(   750)".
std::vector<PeerTrack> cdrdaoTracks(const fs::path& cue) {
    // cdrdao opens the data file from its working folder.
    auto run = testsupport::runCommand({"env", "-C", cue.parent_path().string(), "cdrdao", "show-toc", cue.filename().string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<PeerTrack> tracks;
    // A TRACK line opens an entry, and any mode but AUDIO counts as data; a START line gives the
    // sector in parentheses to the latest entry and is ignored before the first one.
    std::regex track(R"(TRACK\s+\d+\s+Mode (\S+):)"), start(R"(^\s+START\s+\S+\(\s*(\d+)\))");
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, track)) tracks.push_back({0, m[1] != "AUDIO"});
        else if (std::regex_search(line, m, start) && !tracks.empty()) tracks.back().start = std::stoul(m[1]);
    }
    return tracks;
}

// "  2: 00:06:00  000300 audio  false ..." from the track list.
std::vector<PeerTrack> cdInfoTracks(const fs::path& cue) {
    // Only cd-info's track list is wanted, read straight from the cue sheet.
    auto run = testsupport::runCommand({"cd-info", "--no-device-info", "--no-cddb", "--no-disc-mode", "--cue-file", cue.string()});
    std::vector<PeerTrack> tracks;
    std::regex row(R"(^\s+(\d+): \S+\s+(\d+) (\S+))");
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // Row 170 is the lead-out (0xAA), left out so that only tracks are compared.
        if (std::regex_search(line, m, row) && m[1] != "170") tracks.push_back({static_cast<std::uint32_t>(std::stoul(m[2])), m[3] != "audio"});
    }
    return tracks;
}

struct KindCase {
    const char* kind;
    std::uint16_t discKind;
};
// Kind names for makeDisc, each paired with the discKind the analysis must report.
const KindCase kKinds[] = {{"data", 0}, {"mixed", 1}, {"audio", 2}, {"cd-extra", 6}, {"cdi-bridge", 5}, {"multi-data", 255}};

// For each kind, the image's track list, cdrdao and cd-info must agree in size before either
// path's table of contents is held against them. The same disc is then analysed with the binary
// search, and every track end is checked.
TEST(ReadToc, EveryDiscKindMatchesCdrdaoAndCdInfoOnBothPaths) {
    for (const auto& c : kKinds) {
        SCOPED_TRACE(c.kind);
        auto cue = makeDisc(c.kind);
        attach(kLetter, cue);
        auto image = host::cd::CdImage::open(cue, nullptr);
        ASSERT_TRUE(image);
        auto cdrdao = cdrdaoTracks(cue);
        auto cdInfo = cdInfoTracks(cue);
        ASSERT_EQ(cdrdao.size(), image->layout().tracks.size());
        ASSERT_EQ(cdInfo.size(), cdrdao.size());
        for (bool nt : {false, true}) {
            SCOPED_TRACE(nt ? "NT" : "Windows 95");
            SystemPath path(nt, kLetter);
            host::ScriptedMessageBox boxes;
            FastClock clock;
            // A fresh CdAccess per path, so the answer IsNt caches on one path never carries over
            // to the other.
            CdAccess access(boxes, clock);
            DiscDescription disc;
            // 'G' is 0x47, so the drive number is 7, counting A as 1.
            disc.driveNumber = kLetter - 0x40;
            ASSERT_EQ(access.ReadToc(kLetter, disc), TocResult::Ok);
            ASSERT_EQ(disc.trackCount, cdrdao.size());
            for (std::size_t i = 0; i < cdrdao.size(); ++i) {
                const auto& track = image->layout().tracks[i];
                // Cue sheets hold no gap between sessions; cdrdao counts PREGAP, cd-info does not.
                const std::uint32_t sessionGap = host::cd::kSessionGap * (track.session - 1);
                EXPECT_EQ(disc.tracks[i].start, cdrdao[i].start + sessionGap) << i;
                EXPECT_EQ(disc.tracks[i].start, cdInfo[i].start + sessionGap + track.pregap) << i;
                EXPECT_EQ(isDataControl(disc.tracks[i].type), cdrdao[i].data) << i;
                EXPECT_EQ(isDataControl(disc.tracks[i].type), cdInfo[i].data) << i;
            }
            const bool extra = c.discKind == 6;
            // For CD-Extra with three tracks, readTocNt swaps the numbers to first 3 and last 2;
            // the Windows 95 path must report the same.
            EXPECT_EQ(disc.firstTrack, extra ? 3 : 1);
            EXPECT_EQ(disc.lastTrack, extra ? 2 : cdrdao.size());
            if (extra) {
                EXPECT_EQ(disc.tracks[2].end, image->sectorCount()) << "data track ends at the lead-out";
            }

            disc.binarySearch = true;
            // On NT, kinds 5 and 6 raise one XA question. It is answered yes in advance so the
            // analysis goes on; every other case must show no box.
            if (nt && (c.discKind == 5 || c.discKind == 6)) boxes.answer(host::IDYES);
            RecordingProgress progress;
            ASSERT_EQ(AnalyseDisc(access, disc, progress), AnalysisResult::Done);
            EXPECT_EQ(disc.discKind, c.discKind);
            EXPECT_EQ(progress.sizeField.back(), "Size of CD-ROM");
            EXPECT_FALSE(progress.boxOpen);
            const std::size_t questions = nt && (c.discKind == 5 || c.discKind == 6) ? 1 : 0;
            ASSERT_EQ(boxes.shown().size(), questions);
            if (questions) {
                EXPECT_EQ(boxes.shown()[0].text, std::string("Many NT machines cannot reliably read XA sectors from ") +
                                                     (extra ? "CDExtra" : "CDI") + " discs.  Do you wish to proceed?");
            }
            // A track's end is the sector before the next track, or with the
            // binary search the first unreadable one where that comes first
            // (the lead-out, the gap before a second session).
            for (std::size_t i = 0; i < disc.trackCount; ++i) {
                const auto* track = image->trackAt(disc.tracks[i].start);
                ASSERT_TRUE(track);
                const bool last = i + 1 == disc.trackCount;
                // The last track's expected end is the image track's own end; any other takes the
                // sector before the next start, unless the image track ends first.
                std::uint32_t expected = last ? track->endLba : std::min(disc.tracks[i + 1].start - 1, track->endLba);
                EXPECT_EQ(disc.tracks[i].end, expected) << i;
            }
        }
    }
}

TEST(ReadToc, TracksNumberedFromFourReadOnBothPaths) {
    // An audio disc whose tracks are numbered 4 and 5 (as another project's
    // test disc cdda_4_5 is): 2 s and 3 s of silence.
    const fs::path folder = testsupport::scratch() / "cdda45";
    fs::create_directories(folder);
    // 375 sectors of zeros are five seconds at 75 sectors a second. Track 5's INDEX 01 at 00:02:00
    // is sector 150, and the lead-out is 375.
    testsupport::writeFile(folder / "cdda_4_5.bin", std::string(std::size_t{375} * 2352, '\0'));
    testsupport::writeFile(folder / "cdda_4_5.cue",
                           "FILE \"cdda_4_5.bin\" BINARY\n"
                           "  TRACK 04 AUDIO\n    INDEX 01 00:00:00\n"
                           "  TRACK 05 AUDIO\n    INDEX 01 00:02:00\n");
    attach(kLetter, folder / "cdda_4_5.cue");
    for (bool nt : {false, true}) {
        SCOPED_TRACE(nt ? "NT" : "Windows 95");
        SystemPath path(nt, kLetter);
        host::ScriptedMessageBox boxes;
        FastClock clock;
        CdAccess access(boxes, clock);
        DiscDescription disc;
        disc.driveNumber = kLetter - 0x40;
        int onDisc = 0;
        ASSERT_EQ(access.ReadToc(kLetter, disc, &onDisc), TocResult::Ok);
        // Last minus first plus one: 5 - 4 + 1.
        EXPECT_EQ(onDisc, 2);
        ASSERT_EQ(disc.trackCount, 2u);
        EXPECT_EQ(disc.firstTrack, 4);
        EXPECT_EQ(disc.lastTrack, 5);
        EXPECT_EQ(disc.tracks[0].start, 0u);
        EXPECT_EQ(disc.tracks[1].start, 150u);
        EXPECT_EQ(disc.leadOut, 375u);
        RecordingProgress progress;
        ASSERT_EQ(AnalyseDisc(access, disc, progress), AnalysisResult::Done);
        EXPECT_EQ(disc.discKind, container::kDiscAudio);
        // Track 4 ends just before track 5's start, and track 5 ends at the lead-out sector, 375.
        EXPECT_EQ(disc.tracks[0].end, 149u);
        EXPECT_EQ(disc.tracks[1].end, 375u);
        // The streamed text is only built when the check fails, that is, when at least one box
        // exists.
        EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text;
    }
}

// For every kind with a data track, the cooked sectors of the first data track are copied out of
// the image drive into a file. The ISO readers must then list both files the maker wrote.
TEST(ReadToc, IsoInfoReadsTheDataTrackOfEveryKind) {
    for (const auto& c : kKinds) {
        if (c.discKind == 2) continue;
        SCOPED_TRACE(c.kind);
        auto cue = makeDisc(c.kind, {"--autorun", "--label", "KIND_TEST"});
        std::string error;
        auto drive = host::cd::openImageDrive(cue, &error);
        ASSERT_TRUE(drive) << error;
        host::cd::Toc toc;
        ASSERT_EQ(drive->readToc(&toc), host::ERROR_SUCCESS);
        const auto& data = *std::find_if(toc.tracks.begin(), toc.tracks.end(), [](auto& t) { return t.isData(); });
        // Tracks are numbered from 1, so index data.number is the track after the data track; a
        // data track that comes last runs to the lead-out.
        const std::uint32_t end = data.number < toc.tracks.size() ? toc.tracks[data.number].startLba : toc.leadOutLba;
        std::string iso;
        for (std::uint32_t lba = data.startLba; lba < end; ++lba) {
            unsigned char sector[2048];
            ASSERT_EQ(drive->readCooked(lba, sector), host::ERROR_SUCCESS) << lba;
            iso.append(reinterpret_cast<char*>(sector), sizeof sector);
        }
        auto isoPath = testsupport::scratch() / "track.iso";
        testsupport::writeFile(isoPath, iso);
        // A CD-Extra file system addresses the disc from its session's start.
        auto run = c.discKind == 6
                       ? testsupport::runCommand({"isoinfo", "-N", std::to_string(data.startLba), "-i", isoPath.string(), "-l"})
                       : testsupport::runCommand({"iso-info", "-f", "-i", isoPath.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("AUTORUN.INF"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("README.TXT"), std::string::npos) << run.out;
    }
}

TEST(FindTrackEnd, DamagedAndReadableEndsOnBothPaths) {
    // Mixed disc: data track 0..186, audio tracks 187..486 and 487..786.
    struct Case {
        const char* damaged;
        std::uint32_t start, end;
        ReadMode mode;
        std::uint32_t win95, nt;
    };
    // Tracing the last case: end-76 = 110 is unreadable, so the search covers 0 to 186. On NT
    // nothing reads, high falls to -1 and low stays 0. On Windows 95, sectors 0-15 read as zeros,
    // so the first unreadable sector is 16.
    const Case cases[] = {
        {"112-186", 0, 186, ReadMode::Data, 111, 111},     // end - 74 first unreadable: end - 75
        {"150-186", 0, 186, ReadMode::Data, 150, 150},     // earlier damage: the full search's first unreadable
        {"400-486", 187, 486, ReadMode::Audio, 400, 400},  // audio: the first unreadable sector
        {"700", 187, 486, ReadMode::Audio, 486, 486},      // readable end: unchanged
        {"0-186", 0, 186, ReadMode::Data, 16, 0},          // nothing readable from LBA 0 (95: 0-15 read as zeros)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damaged);
        auto cue = makeDisc("mixed", {"--damaged", c.damaged});
        attach(kLetter, cue);
        for (bool nt : {false, true}) {
            SystemPath path(nt, kLetter);
            host::ScriptedMessageBox boxes;
            FastClock clock;
            CdAccess access(boxes, clock);
            // A fresh access per path, so IsNt's cached answer does not cross paths.
            EXPECT_EQ(access.FindTrackEnd(kLetter, c.start, c.end, c.mode), nt ? c.nt : c.win95) << (nt ? "NT" : "95");
        }
    }
}

TEST(ReadSectors, Windows95ReturnsTheSystemAreaAsZerosWithoutARequest) {
    auto cue = makeDisc("mixed");
    attach(kLetter, cue);
    SystemPath path(false, kLetter);
    host::ScriptedMessageBox boxes;
    FastClock clock;
    CdAccess access(boxes, clock);
    // Twenty Data sectors from 0 need only four driver requests, for sectors 16 to 19. The 0xEE
    // fill shows that the first 16 x 2048 bytes were written as zeros.
    std::vector<unsigned char> buffer(20 * 2352, 0xEE);
    ASSERT_TRUE(access.ReadSectors(kLetter, 0, 20, buffer.data(), ReadMode::Data));
    EXPECT_EQ(path.win95()->sectorReads.load(), 4);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 16 * 2048, [](unsigned char b) { return b == 0; }));
    // Bytes 1-5 of sector 16 hold the ISO 9660 volume descriptor's standard identifier.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&buffer[16 * 2048 + 1]), 5), "CD001");
    // Audio reads of the data track fail, audio sectors arrive whole.
    EXPECT_FALSE(access.ReadSectors(kLetter, 17, 1, buffer.data(), ReadMode::Audio));
    EXPECT_FALSE(access.ReadSectors(kLetter, 0, 2, buffer.data(), ReadMode::Audio));  // data sectors, even below 16
    EXPECT_TRUE(access.ReadSectors(kLetter, 200, 3, buffer.data(), ReadMode::Audio));
}

TEST(ReadSectors, Windows95AudioReadsBelowSector16ReturnTheMusic) {
    auto cue = makeDisc("audio", {"--audio-tracks", "1", "--track-seconds", "1"});
    attach(kLetter, cue);
    SystemPath path(false, kLetter);
    host::ScriptedMessageBox boxes;
    FastClock clock;
    CdAccess access(boxes, clock);
    std::vector<unsigned char> buffer(16 * 2352, 0);
    // Sixteen Audio sectors from 0 take 16 requests and must match the first 16 x 2352 bytes of
    // the .bin, so audio below sector 16 is not zeroed.
    ASSERT_TRUE(access.ReadSectors(kLetter, 0, 16, buffer.data(), ReadMode::Audio));
    EXPECT_EQ(path.win95()->sectorReads.load(), 16);
    std::string bin = testsupport::readFile(std::filesystem::path(cue).replace_extension(".bin"));
    ASSERT_GE(bin.size(), buffer.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), buffer.size()), bin.substr(0, buffer.size()));
}

// Data, RawData and Audio reads of a CDI bridge disc must give byte-for-byte the same buffers on
// both paths.
TEST(ReadSectors, BothPathsDeliverTheSameBytesInEveryMode) {
    auto cue = makeDisc("cdi-bridge");
    attach(kLetter, cue);
    struct Read {
        std::uint32_t lba, count;
        ReadMode mode;
    };
    const Read reads[] = {{16, 40, ReadMode::Data}, {16, 5, ReadMode::RawData}, {190, 20, ReadMode::Audio}};
    for (const auto& r : reads) {
        // Buffers are sized count x sectorSize: 40 x 2048, 5 x 2352 and 20 x 2352.
        std::vector<unsigned char> win95(r.count * sectorSize(r.mode)), nt(win95.size());
        for (bool isNt : {false, true}) {
            SystemPath path(isNt, kLetter);
            host::ScriptedMessageBox boxes;
            FastClock clock;
            CdAccess access(boxes, clock);
            ASSERT_TRUE(access.ReadSectors(kLetter, r.lba, r.count, (isNt ? nt : win95).data(), r.mode));
        }
        EXPECT_EQ(win95, nt) << r.lba;
    }
}

// What one analysis of the disc in drive G needs: scripted boxes, a fast
// clock and a recording progress page.
struct Analysis {
    host::ScriptedMessageBox boxes;
    FastClock clock;
    // access holds references to boxes and clock, which are declared, and so constructed, before
    // it; reordering these members would hand it unconstructed objects.
    CdAccess access{boxes, clock};
    DiscDescription disc;
    RecordingProgress progress;
    Analysis() { disc.driveNumber = kLetter - 0x40; }
    AnalysisResult run() { return AnalyseDisc(access, disc, progress); }
};

TEST(AnalyseDisc, MoreThan70TracksAreRefusedWithAClearMessage) {
    auto cue = makeDisc("audio", {"--audio-tracks", "75", "--track-seconds", "0.2"});
    attach(kLetter, cue);
    for (bool nt : {false, true}) {
        SystemPath path(nt, kLetter);
        Analysis a;
        a.boxes.answer(host::IDOK);
        // The box is answered OK in advance. Both paths must refuse with Cancel and leave
        // trackCount at 0, as readTocNt does by returning before it writes the count.
        EXPECT_EQ(a.run(), AnalysisResult::Cancel);
        ASSERT_EQ(a.boxes.shown().size(), 1u);
        EXPECT_EQ(a.boxes.shown()[0].text,
                  "This CD has 75 tracks. An image can hold at most 70 tracks, so this CD cannot be imaged.");
        EXPECT_EQ(a.boxes.shown()[0].icon(), host::MB_ICONEXCLAMATION);
        EXPECT_EQ(a.disc.trackCount, 0);
    }
}

TEST(AnalyseDisc, NoDiscShowsTheTocErrorAndNoTracks) {
    for (bool nt : {false, true}) {
        SystemPath path(nt, kLetter);  // no drive G: in the map
        Analysis a;
        a.boxes.answer(host::IDOK);
        EXPECT_EQ(a.run(), AnalysisResult::Cancel);
        ASSERT_EQ(a.boxes.shown().size(), 1u);
        EXPECT_EQ(a.boxes.shown()[0].text, "Error, Can't get TOC Information");
        // The wait cursor must be off again after the failure.
        EXPECT_FALSE(a.progress.waitCursor);
    }
}

TEST(AnalyseDisc, NoToTheXaQuestionReturnsToTheSourcePage) {
    auto cue = makeDisc("cd-extra");
    attach(kLetter, cue);
    SystemPath path(true, kLetter);
    Analysis a;
    a.boxes.answer(host::IDNO);
    // Answering no to the NT XA question on CD-Extra must end the analysis without opening any
    // progress box.
    EXPECT_EQ(a.run(), AnalysisResult::BackToSource);
    EXPECT_TRUE(a.progress.boxes.empty());
}

TEST(WaitForDisc, RetriesOnceASecondAndSettlesOnTheClock) {
    struct Case {
        const char* kind;
        const char* damaged;
        bool expected;
        std::chrono::seconds slept;
    };
    // Damage at 0-5 misses sector 16, so the first read succeeds and nothing sleeps; damage at 16
    // costs 60 one-second retries plus the 10-second settle. The CD-Extra case reads sector 16 of
    // its data track, and the audio disc is never read.
    const Case cases[] = {
        {"data", "0-5", true, std::chrono::seconds(0)},
        {"data", "16", false, std::chrono::seconds(70)},        // 60 retries, then the settle
        {"cd-extra", "0-5", true, std::chrono::seconds(0)},     // reads its data session's descriptor
        {"audio", "0-900", true, std::chrono::seconds(0)},      // an Audio CD is never waited for
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.damaged);
        auto cue = makeDisc(c.kind, {"--damaged", c.damaged});
        attach(kLetter, cue);
        SystemPath path(false, kLetter);
        host::ScriptedMessageBox boxes;
        FastClock clock;
        CdAccess access(boxes, clock);
        DiscDescription disc;
        disc.driveNumber = kLetter - 0x40;
        ASSERT_EQ(access.ReadToc(kLetter, disc), TocResult::Ok);
        // discKind is set by hand because WaitForDisc checks it for the audio case, while the
        // tracks come from ReadToc.
        disc.discKind = std::string(c.kind) == "audio" ? 2 : std::string(c.kind) == "cd-extra" ? 6 : 0;
        EXPECT_EQ(access.WaitForDisc(disc), c.expected);
        EXPECT_EQ(clock.slept(), c.slept);
    }
}

TEST(TestDigitalRead, SixteenAttemptsOneSecondApart) {
    auto cue = makeDisc("mixed", {"--damaged", "300"});
    attach(kLetter, cue);
    SystemPath path(true, kLetter);
    host::ScriptedMessageBox boxes;
    FastClock clock;
    CdAccess access(boxes, clock);
    // Sector 187 starts the first audio track and reads at once. Damaged sector 300 takes 16 reads
    // and 15 one-second pauses.
    EXPECT_TRUE(access.TestDigitalRead(kLetter, 187));
    EXPECT_EQ(clock.slept(), std::chrono::seconds(0));
    EXPECT_FALSE(access.TestDigitalRead(kLetter, 300));
    EXPECT_EQ(clock.pauses().size(), 15u);
    EXPECT_EQ(clock.slept(), std::chrono::seconds(15));
}

}  // namespace
}  // namespace builder::cd
