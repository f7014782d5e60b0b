// Digital extraction from image-backed discs on both system paths: the
// sector reader's silence and read errors, ExtractTrack's WAV files, pause
// and stop, the counters, and the capability test.
#include "builder/audio/audio_extraction.h"

#include <gtest/gtest.h>

#include "builder/audio/audio_converter.h"
#include "builder/audio/audio_sector_reader.h"
#include "builder/cd/cd_test_support.h"
#include "host/audio/convert_buffer.h"
#include "host/audio/format_catalog.h"
#include "tests/test_support.h"

namespace builder::audio {
namespace {

using namespace host::audio;
using namespace builder::cd::testing;
namespace fs = std::filesystem;

constexpr char kLetter = 'G';
constexpr std::size_t kSector = 2352;
constexpr std::size_t kChunk = 32768;

DWORD le32(const std::string& s, std::size_t at) {
    return loadLe32(reinterpret_cast<const BYTE*>(s.data()) + at);
}

// An audio disc of two one-second tracks (75 sectors each, track 2 at LBA
// 75) attached as drive G:, served on one system path. The tests read from
// LBA 16 on: the Windows 95 path answers sectors below 16 with zeros.
struct Fixture {
    fs::path cue;
    std::string bin;
    SystemPath path;
    host::ScriptedMessageBox messages;
    cd::FastClock clock;
    cd::CdAccess access{messages, clock};
    ScriptedConversionProgress progress;
    CAudioConverter converter{messages, progress};
    fs::path wav = testsupport::scratch() / "track_1.wav";

    Fixture(bool nt, const std::vector<std::string>& damaged = {})
        : cue(disc(damaged)), bin(testsupport::readFile(fs::path(cue).replace_extension(".bin"))), path(nt, kLetter) {}
    static fs::path disc(const std::vector<std::string>& damaged) {
        std::vector<std::string> args = {"--audio-tracks", "2", "--track-seconds", "1"};
        for (const auto& range : damaged) args.insert(args.end(), {"--damaged", range});
        auto cue = makeDisc("audio", args);
        attach(kLetter, cue);
        return cue;
    }
    // The raw audio of sectors [first, end) as the bin file holds it.
    std::string sectors(std::uint32_t first, std::uint32_t end) const {
        return bin.substr(first * kSector, (end - first) * kSector);
    }
    bool extract(const WaveFormat& format, std::uint32_t start, std::uint32_t end, bool ask = false) {
        return converter.ExtractTrack(access, kLetter, format, wav, start, end, ask);
    }
    std::string file() const { return testsupport::readFile(wav); }
};

// A complete PCM WAV file of the builder's layout; returns its data.
std::string pcmData(const std::string& file) {
    EXPECT_GE(file.size(), 58u);
    if (file.size() < 58) return {};
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(file.substr(50, 4), "data");
    EXPECT_EQ(le32(file, 54), file.size() - 58);
    return file.substr(58);
}

// Audio followed by silence up to a whole number of chunks.
std::string padded(std::string audio) {
    const std::size_t chunks = (audio.size() + kChunk - 1) / kChunk;
    audio.resize(chunks * kChunk, '\0');
    return audio;
}

TEST(ExtractTrack, OneSectorEmptyAndWholeTracksOnBothPaths) {
    for (bool nt : {false, true}) {
        SCOPED_TRACE(nt ? "NT" : "Windows 95");
        Fixture f(nt);
        // One sector: a full chunk, the sector's audio then silence.
        ASSERT_TRUE(f.extract(cdAudioFormat(), 20, 21));
        std::string data = pcmData(f.file());
        ASSERT_EQ(data.size(), kChunk);
        EXPECT_TRUE(data.substr(0, kSector) == f.sectors(20, 21));
        EXPECT_TRUE(data.substr(kSector) == std::string(kChunk - kSector, '\0'));
        EXPECT_FALSE(f.sectors(20, 21) == std::string(kSector, '\0'));  // the signal is not silence itself
        EXPECT_EQ(f.converter.sectorsRead(), 1u);
        EXPECT_EQ(f.converter.bytesWritten(), 58 + kChunk);

        // Start = end: the header alone, and the counters do not move.
        ASSERT_TRUE(f.extract(cdAudioFormat(), 20, 20));
        EXPECT_EQ(f.file().size(), 58u);
        EXPECT_EQ(pcmData(f.file()), "");
        EXPECT_EQ(f.converter.sectorsRead(), 1u);
        EXPECT_EQ(f.converter.bytesWritten(), 58 + kChunk + 58);

        // The second track whole: its 75 sectors and nothing of the first.
        ASSERT_TRUE(f.extract(cdAudioFormat(), 75, 150));
        EXPECT_TRUE(pcmData(f.file()) == padded(f.sectors(75, 150)));
        EXPECT_EQ(f.converter.sectorsRead(), 76u);
        EXPECT_TRUE(f.messages.shown().empty());
    }
}

TEST(ExtractTrack, ConvertsTheSilencePaddedChunkIntoTheTargetFormat) {
    Fixture f(true);
    const WaveFormat ima = imaAdpcmFormat(22050, 2);
    ASSERT_TRUE(f.extract(ima, 20, 21));
    const std::string chunk = padded(f.sectors(20, 21));
    std::vector<BYTE> expected;
    ASSERT_EQ(convertBuffer(cdAudioFormat(), ima,
                            std::span(reinterpret_cast<const BYTE*>(chunk.data()), chunk.size()), &expected),
              MMSYSERR_NOERROR);
    const std::string file = f.file();
    const std::size_t header = 58 + ima.cbSize();
    ASSERT_EQ(file.size(), header + expected.size());
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(le32(file, header - 4), expected.size());
    EXPECT_TRUE(file.substr(header) == std::string(expected.begin(), expected.end()));
    EXPECT_EQ(f.converter.bytesWritten(), file.size());
}

TEST(ExtractTrack, CodecFilesEndWithTheBlocksTheirAudioNeeds) {
    // A codec's conversion chunk is longer than 32768 bytes; the file holds
    // the track padded to whole 32768-byte chunks, as a PCM file does, and no
    // silent codec blocks beyond them.
    Fixture f(false);
    const std::string track = padded(f.sectors(75, 150));
    for (const WaveFormat& format : {imaAdpcmFormat(44100, 2), imaAdpcmFormat(22050, 1), msAdpcmFormat(8000, 1),
                                     msAdpcmFormat(44100, 2), gsm610Format(8000), gsm610Format(22050)}) {
        SCOPED_TRACE(*formatTagName(format.formatTag) + " " + *formatDescription(format));
        ASSERT_TRUE(f.extract(format, 75, 150));
        std::vector<BYTE> expected;
        ASSERT_EQ(convertBuffer(cdAudioFormat(), format,
                                std::span(reinterpret_cast<const BYTE*>(track.data()), track.size()), &expected),
                  MMSYSERR_NOERROR);
        const std::string file = f.file();
        const std::size_t header = 58 + format.cbSize();
        ASSERT_GE(file.size(), header);
        EXPECT_EQ(file.size() - header, expected.size()) << "bytes of codec blocks";
        EXPECT_TRUE(file.substr(header) == std::string(expected.begin(), expected.end()));
    }
}

TEST(ExtractTrack, ADamagedTrackWithoutAskingEndsSilentlyAtTheBadSector) {
    for (bool nt : {false, true}) {
        SCOPED_TRACE(nt ? "NT" : "Windows 95");
        Fixture f(nt, {"115"});
        ASSERT_TRUE(f.extract(cdAudioFormat(), 75, 150));
        const std::string data = pcmData(f.file());
        EXPECT_EQ(data.size(), 3 * kChunk);
        EXPECT_TRUE(data == padded(f.sectors(75, 115)));  // 40 sectors, then silence to the chunk's end
        EXPECT_EQ(f.converter.sectorsRead(), 40u);
        EXPECT_TRUE(f.messages.shown().empty());
        // Peers read it as a complete CD-audio WAV file.
        auto soxi = testsupport::runCommand({"soxi", "-s", f.wav.string()});
        EXPECT_EQ(soxi.exitCode, 0) << soxi.err;
        EXPECT_EQ(soxi.out, std::to_string(data.size() / 4) + "\n");
        auto info = testsupport::runCommand({"sndfile-info", f.wav.string()});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find("Sample Rate : 44100"), std::string::npos) << info.out;
    }
}

TEST(ExtractTrack, AskingRetriesTheBadSectorUntilCancelThenKeepsWhatWasRead) {
    Fixture f(false, {"115"});
    f.messages.answer({host::IDRETRY, host::IDRETRY, host::IDCANCEL});
    ASSERT_TRUE(f.extract(cdAudioFormat(), 75, 150, true));
    ASSERT_EQ(f.messages.shown().size(), 3u);
    for (const auto& box : f.messages.shown()) {
        EXPECT_EQ(box.text, "Error reading from drive G:.");
        EXPECT_EQ(box.type, host::MB_RETRYCANCEL | host::MB_ICONSTOP);
    }
    // The chunk holding the bad sector is dropped; the two before it stay.
    EXPECT_TRUE(pcmData(f.file()) == f.sectors(75, 103).substr(0, 2 * kChunk));
    EXPECT_EQ(f.converter.sectorsRead(), 28u);
    // The stop that Cancel set is cleared by the next extraction.
    f.wav = testsupport::scratch() / "track_2.wav";
    ASSERT_TRUE(f.extract(cdAudioFormat(), 20, 21, true));
    EXPECT_EQ(pcmData(f.file()).size(), kChunk);
}

TEST(ExtractTrack, PauseReadsNothingUntilResumedAndStopCompletesTheFile) {
    Fixture f(true);
    std::vector<std::uint64_t> readAtPass;
    f.converter.setMessagePump([&] {
        readAtPass.push_back(f.converter.sectorsRead());
        switch (readAtPass.size()) {
            case 2: f.converter.pause(); break;
            case 5: f.converter.resume(); break;
            case 6: f.converter.stop(); break;
        }
    });
    ASSERT_TRUE(f.extract(cdAudioFormat(), 75, 150));
    // Chunk 1 before the pause, none during passes 2-4, chunk 2 after resuming.
    EXPECT_EQ(readAtPass, (std::vector<std::uint64_t>{0, 14, 14, 14, 14, 28}));
    EXPECT_TRUE(pcmData(f.file()) == f.sectors(75, 103).substr(0, 2 * kChunk));
}

TEST(ExtractTrack, FilesThatCannotBeCreatedOrWrittenAreReported) {
    const fs::path missing = testsupport::scratch() / "missing" / "track_1.wav";
    const struct {
        fs::path wav;
        std::string message;
    } cases[] = {
        {missing, "Unable to open file, " + missing.string() + "."},
        {"/dev/full", "Error writing to file: /dev/full."},
    };
    Fixture f(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wav.string());
        f.wav = c.wav;
        f.messages.answer(host::IDOK);
        EXPECT_FALSE(f.extract(cdAudioFormat(), 20, 21));
        ASSERT_FALSE(f.messages.shown().empty());
        EXPECT_EQ(f.messages.shown().back().text, c.message);
        EXPECT_EQ(f.messages.shown().back().type, host::MB_OK | host::MB_ICONSTOP);
    }
    EXPECT_EQ(f.messages.shown().size(), 2u);
    EXPECT_EQ(f.converter.bytesWritten(), 0u);
    EXPECT_EQ(f.converter.sectorsRead(), 0u);
}

TEST(CAudioSectorReader, PiecesOfAnyLengthThenSilence) {
    Fixture f(false);
    CAudioSectorReader reader(f.access, kLetter, 20, 22, false);
    std::string got;
    for (std::size_t piece : {1u, 2351u, 1000u, 4000u}) {  // across sector boundaries and past the end
        std::string part(piece, 'x');
        ASSERT_TRUE(reader.read(reinterpret_cast<unsigned char*>(part.data()), piece));
        got += part;
    }
    EXPECT_TRUE(got == f.sectors(20, 22) + std::string(got.size() - 2 * kSector, '\0'));
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.currentSector(), 22u);
}

TEST(TestDigitalCapability, TestsTheFirstAudioTrackBehindTheBox) {
    struct Case {
        const char* kind;
        bool damaged;         // the first audio sector cannot be read
        bool expected;
        int reads;            // sector reads made (one second apart)
    };
    for (const Case& c : {Case{"mixed", false, true, 1}, Case{"mixed", true, false, 16},
                          Case{"data", false, true, 0}}) {
        SCOPED_TRACE(std::string(c.kind) + (c.damaged ? " damaged" : ""));
        // Find the first audio track's start on the whole disc, then damage it.
        attach(kLetter, makeDisc(c.kind));
        cd::DiscDescription disc;
        disc.driveNumber = kLetter - 0x40;
        host::ScriptedMessageBox messages;
        cd::FastClock clock;
        cd::CdAccess access(messages, clock);
        {
            SystemPath toc(true, kLetter);
            ASSERT_EQ(access.ReadToc(kLetter, disc), cd::TocResult::Ok);
        }
        const auto start = firstAudioTrackStart(disc);
        EXPECT_EQ(start.has_value(), c.reads > 0);
        if (c.damaged) attach(kLetter, makeDisc(c.kind, {"--damaged", std::to_string(*start)}));
        SystemPath path(true, kLetter);
        RecordingDigitalTestBox box;
        EXPECT_EQ(TestDigitalCapability(access, disc, box), c.expected);
        EXPECT_FALSE(box.isOpen);
        if (c.reads) {
            EXPECT_EQ(box.texts, std::vector<std::string>{"Testing drive for digital extraction capabilities\n\nPlease wait..."});
            EXPECT_EQ(clock.slept(), std::chrono::seconds(c.reads - 1));
        } else {
            EXPECT_TRUE(box.texts.empty());
        }
    }
}

}  // namespace
}  // namespace builder::audio
