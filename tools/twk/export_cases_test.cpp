// twk export on an image of a mixed disc (a data track and two audio
// tracks) built by the real solbuild: what it refuses, what it does with
// WAV files that are missing, damaged or lossy, and 2048-byte data sectors.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "builder/cd/cd_test_support.h"
#include "container/export/disc_export.h"
#include "container/reader.h"
#include "host/drives/cd_image.h"
#include "host/drives/drives.h"
#include "tests/test_support.h"
#include "tools/twk/export_check.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

// Bytes in one raw 2352-byte sector; bin offsets and track lengths are counted in these.
constexpr std::size_t kRaw = 2352;

// Each test gets a fresh mixed disc (one data track, two audio tracks of 1.5 s), built by solbuild
// into C:\IMAGES\MIX.TWK, and an empty `out` folder for exports.
class ExportCases : public ::testing::Test {
protected:
    void SetUp() override {
        host::Drives::ensureDefaults();
        const fs::path c = ts::scratch() / "c";
        fs::create_directories(c / "IMAGES");
        // Maps drive C: to the scratch folder so the image path given to solbuild lands under `c`.
        ASSERT_EQ(host::Drives::setFolder('C', c), host::ERROR_SUCCESS);
        disc = builder::cd::testing::makeDisc("mixed", {"--audio-tracks", "2", "--track-seconds", "1.5"});
        builder::cd::testing::attach('G', disc);
        builder::cd::testing::SystemPath path(true, 'G');
        auto run = ts::runProgram("solbuild", {"--batch", "--no-summary", "--no-log", "--job", "G:",
                                               "C:\\IMAGES\\MIX.TWK", "--no-make-folder", "--accept-xa"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        image = c / "IMAGES" / "MIX.TWK";
        out = ts::scratch() / "out";
        fs::create_directories(out);
    }
    // Runs `twk export <image> <out/cue>` and appends `extra` after the two paths.
    ts::RunResult exportTo(const std::string& cue, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"export", image.string(), (out / cue).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return ts::runProgram("twk", args);
    }
    // Sorted, so comparisons with expected lists do not depend on directory order.
    std::vector<std::string> outFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path disc, image, out;
};

// Each round starts with only one of the two files in place, so each one on its own must stop an
// unforced export.
TEST_F(ExportCases, ExistingFilesAreKeptUnlessForced) {
    for (const char* existing : {"A.cue", "A.bin"}) {
        // A fresh folder each round, so files from the previous round's forced export do not
        // count.
        fs::remove_all(out);
        fs::create_directories(out);
        ts::writeFile(out / existing, "keep me");
        auto run = exportTo("A.cue");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find((out / existing).string() + " already exists; add --force"), std::string::npos) << run.err;
        EXPECT_EQ(ts::readFile(out / existing), "keep me");
        // The refusal writes neither the other file nor any temporary one.
        EXPECT_EQ(outFiles(), std::vector<std::string>{existing});
        auto forced = exportTo("A.cue", {"--force"});
        ASSERT_EQ(forced.exitCode, 0) << forced.err;
        EXPECT_EQ(outFiles(), (std::vector<std::string>{"A.bin", "A.cue"}));
        // Only a lower bound: the disc holds more than 300 raw sectors in all.
        EXPECT_GT(fs::file_size(out / "A.bin"), 300u * kRaw);
    }
}

// Cancelled in the first piece, or after the last (before the files are
// renamed): the earlier files of those names stay, nothing else is left.
TEST_F(ExportCases, ACancelledExportLeavesTheEarlierFilesAsTheyWere) {
    const auto atFirst = [](std::uint64_t, std::uint64_t) { return true; };
    const auto atLast = [](std::uint64_t done, std::uint64_t total) { return done == total; };
    // The two lambdas have distinct types, so both are wrapped in std::function to share one
    // initializer list.
    for (const auto& cancelWhen : {std::function<bool(std::uint64_t, std::uint64_t)>(atFirst), std::function<bool(std::uint64_t, std::uint64_t)>(atLast)}) {
        ts::writeFile(out / "A.cue", "keep me");
        ts::writeFile(out / "A.bin", "keep me too");
        std::atomic<bool> cancel{false};
        int calls = 0;
        container::exporting::ExportOptions o;
        o.container = image;
        o.cue = out / "A.cue";
        // Force is set so the existing files do not stop the export before it starts; only the
        // cancel flag may end it.
        o.force = true;
        o.workers = 2;
        o.cancel = &cancel;
        auto done = container::exporting::exportDisc(o, [&](std::uint64_t d, std::uint64_t t) {
            ++calls;
            // The export sees the flag through `o.cancel`; the message below shows it stopped for
            // that reason and no other.
            if (cancelWhen(d, t)) cancel = true;
        });
        ASSERT_FALSE(done);
        EXPECT_EQ(done.message(), "the export was cancelled");
        // At least one call is needed, or the flag was never set.
        EXPECT_GE(calls, 1);
        EXPECT_EQ(outFiles(), (std::vector<std::string>{"A.bin", "A.cue"}));
        EXPECT_EQ(ts::readFile(out / "A.cue"), "keep me");
        EXPECT_EQ(ts::readFile(out / "A.bin"), "keep me too");
    }
}

TEST_F(ExportCases, AMissingOrDamagedWavFileIsNamedWithItsTrackAndNothingIsWritten) {
    // The WAV file of track 3, the second audio track, as the error text below expects.
    const fs::path wav = image.parent_path() / "MIX_3.WAV";
    // The intact bytes, from which the damaged variants are cut.
    const std::string good = ts::readFile(wav);
    struct Damage {
        const char* what;
        std::string bytes;  // empty: the file is removed
        const char* message;
    };
    const Damage cases[] = {
        {"missing", "", "the file is missing"},
        {"no WAVE file", std::string(5000, 'x'), "not a RIFF WAVE file"},
        {"unknown codec", good.substr(0, 20) + std::string("\x99\x01", 2) + good.substr(22),
         "its audio format (tag 409) cannot be converted to CD audio"},
        {"no data chunk", good.substr(0, 38), "no \"data\" chunk"},
    };
    for (const Damage& d : cases) {
        fs::remove(wav);
        // The "missing" case writes nothing back, so the removal above leaves the file absent.
        if (!d.bytes.empty()) ts::writeFile(wav, d.bytes);
        auto run = exportTo("A.cue");
        EXPECT_EQ(run.exitCode, 1) << d.what;
        EXPECT_NE(run.err.find("track 3: " + wav.string() + ": " + d.message), std::string::npos) << d.what << ": " << run.err;
        // Neither the cue sheet nor the bin file is created when a track fails.
        EXPECT_TRUE(outFiles().empty()) << d.what;
    }
}

TEST_F(ExportCases, ALossyWavFileGivesItsDecodedAudio) {
    // Track 2 stored as IMA ADPCM (by sox); sox's own decoding is what the
    // export must hold for the track.
    const fs::path wav = image.parent_path() / "MIX_2.WAV";
    const fs::path pcm = ts::scratch() / "pcm.wav", adpcm = ts::scratch() / "adpcm.wav", decoded = ts::scratch() / "decoded.raw";
    fs::copy_file(wav, pcm);
    // Encodes the PCM copy as IMA ADPCM, then decodes that to raw signed 16-bit samples; these
    // samples are the expected track content.
    ASSERT_EQ(ts::runCommand({"/usr/bin/sox", pcm.string(), "-e", "ima-adpcm", adpcm.string()}).exitCode, 0);
    ASSERT_EQ(ts::runCommand({"/usr/bin/sox", adpcm.string(), "-t", "raw", "-e", "signed", "-b", "16", decoded.string()})
                  .exitCode,
              0);
    // Track 2's WAV file is replaced by its lossy version before the export.
    fs::copy_file(adpcm, wav, fs::copy_options::overwrite_existing);
    auto run = exportTo("A.cue");
    ASSERT_EQ(run.exitCode, 0) << run.err;

    auto reader = container::ContainerReader::open(image);
    ASSERT_TRUE(reader);
    // Index 1 is the second track, the audio track whose WAV file was replaced.
    const auto& track = (*reader)->tracks()[1].entry;
    const std::string bin = ts::readFile(out / "A.bin");
    const std::string samples = ts::readFile(decoded);
    // Track length in bytes; a track from sector 1000 to 1112, for example, gives 112 × 2352 =
    // 263424.
    const std::size_t length = std::size_t{track.end - track.start} * kRaw;
    // More than half the track must be decoded audio, so the comparison below covers real samples.
    ASSERT_GT(samples.size(), length / 2);
    // The data track's sectors come first in the file, from sector 0.
    const std::string exported = bin.substr(std::size_t{track.start} * kRaw, length);
    // The decoded file can be shorter or longer than the track; only the common part is compared.
    const std::size_t n = std::min(samples.size(), length);
    EXPECT_EQ(exported.compare(0, n, samples, 0, n), 0);
    // Searching from `n` gives npos when every byte after the decoded samples is zero, and also
    // when n already equals the length.
    EXPECT_EQ(exported.find_first_not_of('\0', n), std::string::npos) << "what the file does not reach is silence";
}

TEST_F(ExportCases, Data2048WritesUserDataThatCueReadersTake) {
    auto run = exportTo("A.cue", {"--data-2048"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string cue = ts::readFile(out / "A.cue");
    // With --data-2048 the data track is declared with 2048-byte sectors; audio tracks stay raw.
    EXPECT_NE(cue.find("TRACK 01 MODE1/2048"), std::string::npos) << cue;
    EXPECT_NE(cue.find("TRACK 02 AUDIO"), std::string::npos) << cue;

    // The data track is `twk extract`'s plain image; our own cue reader and
    // cdrdao lay the disc out with the tracks where the image has them.
    const fs::path iso = ts::scratch() / "x.iso";
    ASSERT_EQ(ts::runProgram("twk", {"extract", image.string(), iso.string()}).exitCode, 0);
    const std::string plain = ts::readFile(iso), bin = ts::readFile(out / "A.bin");
    // From sector 16 to the end of the plain image, the bin must hold the same bytes at the same
    // offsets.
    EXPECT_EQ(bin.compare(16 * 2048, plain.size() - 16 * 2048, plain, 16 * 2048), 0);
    std::string error;
    // Our own cue reader; on failure `error` holds the reason.
    auto exported = host::cd::CdImage::open(out / "A.cue", &error);
    ASSERT_TRUE(exported) << error;
    auto reader = container::ContainerReader::open(image);
    ASSERT_TRUE(reader);
    ASSERT_EQ(exported->layout().tracks.size(), (*reader)->tracks().size());
    // The loop starts at k = 1 and checks the start of each track after the first against the
    // container's track table.
    for (std::size_t k = 1; k < exported->layout().tracks.size(); ++k)
        EXPECT_EQ(exported->layout().tracks[k].startLba, (*reader)->tracks()[k].entry.start) << "track " << k + 1;
    auto toc = exportcheck::cdrdaoShowToc(out / "A.cue");
    EXPECT_EQ(toc.exitCode, 0) << toc.out << toc.err;
    // cdrdao must read the 2048-byte data track as Mode 1.
    EXPECT_NE(toc.out.find("Mode MODE1:"), std::string::npos) << toc.out;
}

TEST_F(ExportCases, HelpAndBadArgumentsAreAnswered) {
    auto help = ts::runProgram("twk", {"export", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--data-2048", "--force", "--workers", "OUT"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"export", image.string(), (out / "A.iso").string()}, "the cue sheet's name must end in .cue"},
        {{"export", image.string(), (out / "NONE" / "A.cue").string()}, "no such folder"},
        {{"export", (out / "NONE.TWK").string(), (out / "A.cue").string()}, "NONE.TWK: cannot open"},
        {{"export", image.string(), (out / "A\"B.cue").string()}, "quote marks"},
    };
    for (const auto& [args, message] : bad) {
        auto run = ts::runProgram("twk", args);
        // Every bad path is an exit 1 with a specific message, not a usage error.
        EXPECT_EQ(run.exitCode, 1) << args[2];
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
    // None of the refused runs leaves a file in `out`.
    EXPECT_TRUE(outFiles().empty());
    // A missing output argument is a usage error, exit 2.
    EXPECT_EQ(ts::runProgram("twk", {"export", image.string()}).exitCode, 2);
}

}  // namespace

#include "container/writer.h"
#include "host/drives/cd_image_sector.h"

namespace {

// A CD-i Bridge image whose raw data track holds Mode 2 Form 1 sectors
// (16 to 19) and Form 2 sectors (20 to 39), written with the container
// library from a raw track file.
TEST(ExportRawTracks, Form2SectorsAreCopiedAndRefusedAs2048ByteSectors) {
    const fs::path folder = ts::scratch() / "cdi";
    fs::create_directories(folder / "out");
    // Forty raw sectors; sectors 0 to 15 stay zero here and are not stored, since the track table
    // starts the track at 16.
    std::string raw(40 * kRaw, '\0');
    // The Form 2 subheader has bit 0x20 of its third byte set; the Form 1 one has it clear, as
    // mode2Form1SectorOk requires.
    const std::uint8_t form1[4] = {1, 0, 0x08, 0}, form2[4] = {1, 0, 0x24, 0};
    for (std::uint32_t lba = 0; lba < 40; ++lba) {
        std::array<std::uint8_t, 2352> sector{};
        std::array<std::uint8_t, host::cd::kForm2DataSize> data{};
        // A pattern that differs from sector to sector, so a sector written at the wrong place
        // shows up in the comparisons.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(lba * 7 + i);
        // Sectors below 20 become Form 1 sectors carrying the first 2048 data bytes; the rest
        // become Form 2 sectors carrying all of `data`.
        if (lba < 20)
            host::cd::encodeMode2Form1Sector(lba, form1, std::span<const std::uint8_t, 2048>(data.data(), 2048), sector);
        else
            host::cd::encodeMode2Form2Sector(lba, form2, data, sector);
        raw.replace(lba * kRaw, kRaw, reinterpret_cast<const char*>(sector.data()), kRaw);
    }
    ts::writeFile(folder / "track.raw", raw);
    container::Header header;
    header.format = container::kFormatMultiTrack;
    header.discKind = container::kDiscCdiBridge;
    header.blockSize = container::kRawBlockBytes;
    header.leadOut = container::packRedBook(40);
    header.toc[0] = {container::packRedBook(16), 0x41};
    container::TrackTable tracks{};
    // One raw track stored from sector 16 up to, but not including, sector 40.
    tracks[0] = {16, 40, static_cast<std::uint8_t>(container::TrackType::Raw), 0, ""};
    auto writer = container::ContainerWriter::create(folder / "CDI.TWK", header, tracks);
    ASSERT_TRUE(writer) << writer.message();
    auto source = container::ImageFileSource::open(folder / "track.raw");
    ASSERT_TRUE(source) << source.message();
    // Without a progress callback; the whole raw file is the track's source.
    ASSERT_TRUE((*writer)->writeDataTrack(0, *source));
    ASSERT_TRUE((*writer)->finish());

    const fs::path cue = folder / "out" / "CDI.cue";
    auto run = ts::runProgram("twk", {"export", (folder / "CDI.TWK").string(), cue.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Raw Mode 2 sectors are declared as MODE2/2352, with index 01 at the start of the file.
    EXPECT_NE(ts::readFile(cue).find("TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"), std::string::npos)
        << ts::readFile(cue);
    const std::string bin = ts::readFile(folder / "out" / "CDI.bin");
    // The export is 40 sectors long, the unstored system area included.
    ASSERT_EQ(bin.size(), raw.size());
    // Sectors 16 to 39, both the Form 1 and the Form 2 ones, come out as stored.
    EXPECT_EQ(bin.compare(16 * kRaw, 24 * kRaw, raw, 16 * kRaw, 24 * kRaw), 0) << "stored sectors as they are";
    // The system area the image does not keep: empty Mode 2 Form 1 sectors.
    for (std::size_t lba = 0; lba < 16; ++lba)
        EXPECT_TRUE(exportcheck::mode2Form1SectorOk(reinterpret_cast<const std::uint8_t*>(bin.data() + lba * kRaw)))
            << lba;

    // Removed so the second run needs no --force and the emptiness check below means something.
    fs::remove(cue);
    fs::remove(folder / "out" / "CDI.bin");
    auto refused = ts::runProgram("twk", {"export", (folder / "CDI.TWK").string(), cue.string(), "--data-2048"});
    EXPECT_EQ(refused.exitCode, 1);
    // Sector 20 is the first Form 2 sector, which cannot be cut to 2048 bytes; the refusal names
    // it.
    EXPECT_NE(refused.err.find("track 1: sector 20 is a Mode 2 Form 2 sector"), std::string::npos) << refused.err;
    // The failed run removes everything it began writing.
    EXPECT_TRUE(fs::is_empty(folder / "out")) << "nothing is left behind";
}

}  // namespace
