// Writer and reader together on real files: both layouts, early stops, a
// table of broken files, random corruption and concurrent reads.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "container/byte_order.h"
#include "container/reader.h"
#include "container/writer.h"
#include "tests/test_support.h"

namespace container {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace ts = testsupport;

// Sectors generated from their number: text-like data that compresses, every
// fourth block random (stored plain), so both block kinds mix in one track.
class PatternSource : public SectorSource {
public:
    // failAt is the first sector number the source cannot deliver: readSectors stops short there,
    // which is how the tests make the writer meet a failed read. The default UINT32_MAX is never
    // reached by the sector numbers used here.
    explicit PatternSource(std::uint32_t failAt = UINT32_MAX) : m_failAt(failAt) {}
    // Builds the same bytes for a given sector number every time, so a reader's output can be
    // checked by calling this again instead of keeping the written data. The text pattern is
    // shifted by lba, so neighbouring sectors differ.
    static Bytes sector(std::uint32_t lba, std::uint32_t bytes) {
        Bytes s(bytes);
        std::mt19937 rng(lba);
        // Groups of 16 sectors starting at 0 alternate three text groups and one noisy group: lba
        // 50 gives 50 / 16 = 3 and 3 % 4 = 3, so it is noise; lba 64 gives 4 % 4 = 0, so it is
        // text.
        const bool noisy = (lba / 16) % 4 == 3;
        for (std::uint32_t i = 0; i < bytes; ++i)
            s[i] = noisy ? static_cast<std::uint8_t>(rng()) : "sector data, "[(i + lba) % 13];
        return s;
    }
    // Fills out with consecutive sectors and returns how many it delivered; a count below the one
    // asked for is the only failure signal. out must hold count × bytes.
    std::uint32_t readSectors(std::uint32_t lba, std::uint32_t count, std::uint32_t bytes, std::uint8_t* out) override {
        std::uint32_t got = 0;
        for (; got < count && lba + got < m_failAt; ++got) {
            const Bytes s = sector(lba + got, bytes);
            // The offset is widened to size_t before multiplying, so count × bytes cannot wrap in
            // 32 bits.
            std::memcpy(out + static_cast<std::size_t>(got) * bytes, s.data(), bytes);
        }
        return got;
    }

private:
    std::uint32_t m_failAt;
};

// Image size is counted from sector 0 to endSector: endSector 100 gives 100 × 2048 = 204800, which
// the plain-layout test reads back at offset 8.
Header singleHeader(bool compress, std::uint32_t endSector) {
    Header h;
    h.format = compress ? kFormatCompressed : kFormatPlain;
    h.imageSize = endSector * kSectorBytes;
    h.leadOut = endSector;
    h.description = "test disc";
    return h;
}

// EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void; a
// failure is still recorded. The fixed name DISC.TWK is what the broken-file test looks for in
// every error message.
std::filesystem::path writeSingle(bool compress, std::uint32_t end, std::uint32_t failAt = UINT32_MAX) {
    const auto path = ts::scratch() / "DISC.TWK";
    auto w = ContainerWriter::create(path, singleHeader(compress, end));
    EXPECT_TRUE(w) << w.message();
    PatternSource source(failAt);
    auto r = (*w)->writeDataTrack(0, source);
    EXPECT_TRUE(r) << r.message();
    EXPECT_TRUE((*w)->finish());
    return path;
}

// Reads one sector per call so each failure names its own sector; an ASSERT here ends only this
// helper, not the calling test.
void expectSectors(ContainerReader& reader, std::uint32_t from, std::uint32_t to) {
    Bytes buf(kSectorBytes);
    for (std::uint32_t s = from; s < to; ++s) {
        ASSERT_TRUE(reader.readSectors(s, 1, buf)) << "sector " << s;
        ASSERT_EQ(buf, PatternSource::sector(s, kSectorBytes)) << "sector " << s;
    }
}

TEST(Container, SinglePlainTrackIsHeaderThenSectors) {
    const auto path = writeSingle(false, 100);
    const std::string bytes = ts::readFile(path);
    // Only sectors 16 to 99 are stored, 84 of them, straight after the 512-byte header, with no
    // block index in the plain layout.
    ASSERT_EQ(bytes.size(), 512u + 84 * 2048);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Offset 0 holds the format word, which is 0 for the plain layout.
    EXPECT_EQ(loadLe16(p), 0);
    EXPECT_EQ(loadLe32(p + 4), 32768u);
    EXPECT_EQ(loadLe32(p + 8), 100u * 2048);
    // The string is read up to the first zero byte, so this also checks that the magic is followed
    // by a zero, the byte the "magic suffix" case later damages.
    EXPECT_EQ(std::string(bytes.data() + 140), "TWK V1.0");
    EXPECT_EQ(loadLe32(p + 162), 16u);
    EXPECT_EQ(p[166], 0x41);
    EXPECT_EQ(Bytes(p + 512, p + 512 + 2048), PatternSource::sector(16, 2048));
    auto reader = ContainerReader::open(path);
    ASSERT_TRUE(reader) << reader.message();
    expectSectors(**reader, 16, 100);
    EXPECT_TRUE((*reader)->verify());
}

TEST(Container, CompressedTrackMixesBlockKindsAndReadsBack) {
    // 16 + 16 × 9 + 5 sectors: nine full blocks and a last block of 5.
    const std::uint32_t end = 16 + 16 * 9 + 5;
    const auto path = writeSingle(true, end);
    auto reader = ContainerReader::open(path);
    ASSERT_TRUE(reader) << reader.message();
    const ReaderTrack& t = (*reader)->tracks()[0];
    ASSERT_EQ(t.index.size(), 11u);
    // The index follows the header directly, 11 entries of 4 bytes, so block 0 starts at 512 + 44.
    EXPECT_EQ(t.index[0], 512u + 44);
    // Block 3 (sectors 64..79 are noisy) is plain with header 32767.
    std::uint8_t h[2];
    const std::string bytes = ts::readFile(path);
    std::memcpy(h, bytes.data() + t.index[2], 2);
    EXPECT_EQ(loadLe16(h), 32767);  // block 2 holds sectors 48..63: (48/16)%4 == 3
    // A compressed block's two-byte header has bit 0x8000 set; the plain block above reads 32767,
    // 0x7FFF, which lacks it.
    std::memcpy(h, bytes.data() + t.index[0], 2);
    EXPECT_TRUE(loadLe16(h) & 0x8000);
    // The last block is plain-sized 5 × 2048 when it does not compress, else compressed.
    EXPECT_EQ(t.index[10], bytes.size());
    expectSectors(**reader, 16, end);
    // Multi-sector reads across block boundaries, and reads in reverse order.
    Bytes many(40 * kSectorBytes);
    // Sectors 30 to 69 span four blocks, crossing the boundaries at 32, 48 and 64.
    ASSERT_TRUE((*reader)->readSectors(30, 40, many));
    for (std::uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(Bytes(many.begin() + i * 2048, many.begin() + (i + 1) * 2048), PatternSource::sector(30 + i, 2048));
    Bytes one(kSectorBytes);
    // Visits end − 1 down to 16: the comparison sees the old value of s, the body the decremented
    // one.
    for (std::uint32_t s = end; s-- > 16;) {
        ASSERT_TRUE((*reader)->readSectors(s, 1, one));
        ASSERT_EQ(one, PatternSource::sector(s, 2048));
    }
    EXPECT_TRUE((*reader)->verify());
}

TEST(Container, EarlyStopLeavesAbsentIndexEntriesAndZeroFilledSectors) {
    // Blocks are 16..31, 32..47, 48..63 and 64..79; the source fails at 36, so block 1 is written
    // with four real sectors and twelve zero sectors, and blocks 2 and 3 are absent: five index
    // entries, two stored blocks.
    const auto path = writeSingle(true, 16 + 64, /*failAt=*/16 + 20);
    auto reader = ContainerReader::open(path);
    ASSERT_TRUE(reader) << reader.message();
    const ReaderTrack& t = (*reader)->tracks()[0];
    ASSERT_EQ(t.index.size(), 5u);
    EXPECT_EQ(t.storedBlocks, 2u);
    EXPECT_EQ(t.index[3], kAbsentBlock);
    EXPECT_EQ(t.index[4], kAbsentBlock);
    expectSectors(**reader, 16, 36);
    Bytes buf(kSectorBytes);
    ASSERT_TRUE((*reader)->readSectors(36, 1, buf));  // stored in the last block as zeros
    EXPECT_EQ(buf, Bytes(kSectorBytes, 0));
    const Status beyond = (*reader)->readSectors(48, 1, buf);
    EXPECT_FALSE(beyond);
    // Sector 48 lies in block 2, the first absent one, so the read must fail instead of returning
    // zeros.
    EXPECT_NE(beyond.message().find("not stored"), std::string::npos) << beyond.message();
    // Every stored block is sound, but the image is not whole: verify says
    // so as extract does, naming how far the track is stored.
    ContainerReader::BlockScratch scratch;
    for (std::uint32_t b = 0; b < t.storedBlocks; ++b) EXPECT_TRUE((*reader)->checkBlock(0, b, scratch)) << b;
    const Status verified = (*reader)->verify();
    EXPECT_FALSE(verified);
    EXPECT_NE(verified.message().find("only sectors 16 to 48 of 16 to 80 are stored"), std::string::npos)
        << verified.message();
}

// Four tracks that follow one another without gaps, one of each type; the audio track gets no name
// here, so each test sets one as it needs.
TrackTable mixedTable() {
    TrackTable table{};
    table[0] = {16, 200, static_cast<std::uint8_t>(TrackType::Compressed), 0, {}};
    table[1] = {200, 300, static_cast<std::uint8_t>(TrackType::Audio), 0, {}};
    table[2] = {300, 340, static_cast<std::uint8_t>(TrackType::Plain), 0, {}};
    table[3] = {340, 350, static_cast<std::uint8_t>(TrackType::Raw), 0, {}};
    return table;
}

TEST(Container, MultiTrackLayoutWritesRunningOffsetsAndNames) {
    const auto path = ts::scratch() / "GAMES.TWK";
    Header h;
    h.format = kFormatMultiTrack;
    h.discKind = kDiscMixed;
    h.firstTrack = 1;
    h.lastTrack = 4;
    h.leadOut = packRedBook(350);
    const TrackTable table = mixedTable();
    auto w = ContainerWriter::create(path, h, table);
    ASSERT_TRUE(w) << w.message();
    // Image size counts the compressed, plain and raw tracks at 2048 bytes a sector (184 + 40 +
    // 10) and the 100 audio sectors at 2352.
    EXPECT_EQ((*w)->header().imageSize, (184u + 40 + 10) * 2048 + 100u * 2352);
    PatternSource source;
    // Only the data tracks are written into the container; the audio track is referred to by a
    // file name instead.
    for (std::size_t k : {0u, 2u, 3u}) ASSERT_TRUE((*w)->writeDataTrack(k, source));
    ASSERT_TRUE((*w)->setTrackName(1, wavFileName(path, 1)));
    // A name reaching outside the container's folder is refused by the writer, leaving the earlier
    // name in place.
    EXPECT_FALSE((*w)->setTrackName(1, "../evil.wav"));
    ASSERT_TRUE((*w)->finish());

    auto reader = ContainerReader::open(path);
    ASSERT_TRUE(reader) << reader.message();
    const auto& tracks = (*reader)->tracks();
    ASSERT_EQ(tracks.size(), 4u);
    // Data begins at 10102, the size the audio-only test shows for a file with no stored sectors.
    // Each following data track starts where the previous one ends: the plain track at the
    // compressed track's last index entry, the raw track 40 × 2048 bytes later, and the file ends
    // after 10 raw sectors of 2352 bytes.
    EXPECT_EQ(tracks[0].entry.dataOffset, 10102u);
    EXPECT_EQ(tracks[2].entry.dataOffset, tracks[0].index.back());
    EXPECT_EQ(tracks[3].entry.dataOffset, tracks[2].entry.dataOffset + 40u * 2048);
    EXPECT_EQ((*reader)->fileSize(), tracks[3].entry.dataOffset + 10u * 2352);
    // Track index 1 is named with suffix 2, and the path resolves into the container's own folder.
    EXPECT_EQ(*(*reader)->wavPath(1), path.parent_path() / "GAMES_2.WAV");
    expectSectors(**reader, 16, 200);
    expectSectors(**reader, 300, 340);
    Bytes raw(2 * kRawSectorBytes);
    // Raw sectors are read at 2352 bytes each; the check covers the second sector, 346, so the
    // offset of a sector inside the raw track is tested too.
    ASSERT_TRUE((*reader)->readSectors(345, 2, raw));
    EXPECT_EQ(Bytes(raw.begin() + 2352, raw.end()), PatternSource::sector(346, 2352));
    EXPECT_FALSE((*reader)->readSectors(250, 1, raw));  // audio
    EXPECT_FALSE((*reader)->readSectors(5, 1, raw));    // below the first track
    EXPECT_TRUE((*reader)->verify());
}

TEST(Container, OneTrackAudioDiscIsExactly10102Bytes) {
    const auto path = ts::scratch() / "SONGS.TWK";
    Header h;
    h.format = kFormatMultiTrack;
    h.discKind = kDiscAudio;
    TrackTable table{};
    table[0] = {0, 1000, static_cast<std::uint8_t>(TrackType::Audio), 0, "SONGS_1.WAV"};
    auto w = ContainerWriter::create(path, h, table);
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->finish());
    // With no data track the file is the header and track table only; the image size below comes
    // from the table's 1000 audio sectors.
    EXPECT_EQ(std::filesystem::file_size(path), 10102u);
    auto reader = ContainerReader::open(path);
    ASSERT_TRUE(reader) << reader.message();
    EXPECT_EQ((*reader)->header().imageSize, 1000u * 2352);
    EXPECT_EQ((*reader)->tracks().size(), 1u);
}

TEST(Container, DataTracksNotBuiltStoreNoSectorsAndTheAudioStaysUsable) {
    // A mixed disc built without its data tracks: only the header, the table
    // and the WAV files. Written now, and as older builds left it (offset 0).
    for (bool olderBuild : {false, true}) {
        SCOPED_TRACE(olderBuild ? "offset 0" : "as written now");
        const auto path = ts::scratch() / "NODATA.TWK";
        Header h;
        h.format = kFormatMultiTrack;
        h.discKind = kDiscMixed;
        TrackTable table = mixedTable();
        table[1].name = wavFileName(path, 1);
        auto w = ContainerWriter::create(path, h, table);
        ASSERT_TRUE(w) << w.message();
        ASSERT_TRUE((*w)->finish());
        // The writer stores nothing past the fixed start of data when no data track was written.
        EXPECT_EQ(std::filesystem::file_size(path), kMultiDataOffset);
        std::string bytes = ts::readFile(path);
        for (std::size_t k : {0u, 2u, 3u}) {
            // The four bytes at offset 9 of each data track's entry hold its data offset; the
            // writer points unwritten tracks at kMultiDataOffset, and the second pass overwrites
            // them with 0.
            const std::size_t at = kTrackTableOffset + k * kTrackEntryBytes + 9;
            EXPECT_EQ(loadLe32(reinterpret_cast<const std::uint8_t*>(bytes.data() + at)), kMultiDataOffset) << k;
            if (olderBuild) storeLe32(reinterpret_cast<std::uint8_t*>(bytes.data() + at), 0);
        }
        ts::writeFile(path, bytes);

        auto reader = ContainerReader::open(path);
        ASSERT_TRUE(reader) << reader.message();
        const auto& tracks = (*reader)->tracks();
        ASSERT_EQ(tracks.size(), 4u);
        // A stored end equal to the track start means the track stores no sectors, with either
        // offset.
        for (std::size_t k : {0u, 2u, 3u}) EXPECT_EQ(tracks[k].storedEnd, tracks[k].entry.start) << k;
        EXPECT_EQ(*(*reader)->wavPath(1), path.parent_path() / "NODATA_2.WAV");
        EXPECT_TRUE((*reader)->verify());
        Bytes buf(kSectorBytes);
        const Status read = (*reader)->readSectors(20, 1, buf);
        ASSERT_FALSE(read);
        EXPECT_NE(read.message().find("not stored"), std::string::npos) << read.message();
    }
}

TEST(Container, EarlyStopInMultiTrackLowersTheEntryEnd) {
    const auto path = ts::scratch() / "CUT.TWK";
    Header h;
    h.format = kFormatMultiTrack;
    h.discKind = kDiscUnknown;
    TrackTable table{};
    table[0] = {16, 100, static_cast<std::uint8_t>(TrackType::Compressed), 0, {}};
    table[1] = {100, 150, static_cast<std::uint8_t>(TrackType::Plain), 0, {}};
    auto w = ContainerWriter::create(path, h, table);
    ASSERT_TRUE(w);
    // The cut source fails at sector 40, inside the first track; the second track must still be
    // written after it and read back whole.
    PatternSource cut(40), whole;
    auto r0 = (*w)->writeDataTrack(0, cut);
    ASSERT_TRUE(r0);
    EXPECT_TRUE(r0->stoppedEarly);
    EXPECT_EQ(r0->storedEnd, 40u);
    ASSERT_TRUE((*w)->writeDataTrack(1, whole));
    ASSERT_TRUE((*w)->finish());
    auto reader = ContainerReader::open(path);
    ASSERT_TRUE(reader) << reader.message();
    // The early stop shortens the track's table entry to the first sector not read, 40, rather
    // than its planned end of 100.
    EXPECT_EQ((*reader)->tracks()[0].entry.end, 40u);
    expectSectors(**reader, 16, 40);
    expectSectors(**reader, 100, 150);
    EXPECT_TRUE((*reader)->verify());
}

// Writes a valid compressed single-track container, applies `damage` to its
// bytes, and returns the open (or verify) failure text.
std::string damagedMessage(const std::function<void(std::string&, const ReaderTrack&)>& damage) {
    // Six full blocks, so the index has 7 entries at 512 to 539 and entry i sits at 512 + 4i; the
    // case table relies on this. An undamaged file that passes both open and verify yields an
    // empty string, which fails every case's search.
    const auto path = writeSingle(true, 16 + 16 * 6);
    auto good = ContainerReader::open(path);
    EXPECT_TRUE(good);
    std::string bytes = ts::readFile(path);
    damage(bytes, (*good)->tracks()[0]);
    ts::writeFile(path, bytes);
    auto reader = ContainerReader::open(path);
    if (!reader) return reader.message();
    Status s = (*reader)->verify();
    return s ? std::string() : s.message();
}

TEST(Container, BrokenFilesAreReportedNamingWhatIsWrong) {
    struct Case {
        const char* what;
        std::function<void(std::string&, const ReaderTrack&)> damage;
        const char* expected;
    };
    // Writes little-endian, matching how the reader loads the fields.
    auto put32 = [](std::string& b, std::size_t at, std::uint32_t v) {
        storeLe32(reinterpret_cast<std::uint8_t*>(b.data() + at), v);
    };
    const Case cases[] = {
        {"short file", [](std::string& b, const ReaderTrack&) { b.resize(300); }, "shorter than its 512-byte header"},
        {"magic", [](std::string& b, const ReaderTrack&) { b[140] = 'X'; }, "magic"},
        {"magic suffix", [](std::string& b, const ReaderTrack&) { b[148] = '!'; }, "magic"},
        {"format word", [](std::string& b, const ReaderTrack&) { b[0] = 3; }, "format word 3"},
        {"block size", [&](std::string& b, const ReaderTrack&) { put32(b, 4, 4096); }, "block size 4096"},
        {"image size", [&](std::string& b, const ReaderTrack&) { put32(b, 8, 1000); }, "image size 1000"},
        {"image beyond a disc", [&](std::string& b, const ReaderTrack&) { put32(b, 8, 0xFFFFF800); },
         "more than a disc holds"},
        {"index entry 0", [&](std::string& b, const ReaderTrack&) { put32(b, 512, 9); }, "block index entry 0"},
        {"index falls", [&](std::string& b, const ReaderTrack& t) { put32(b, 512 + 8, t.index[1] - 1); },
         "block index entry 2"},
        {"index past the file", [&](std::string& b, const ReaderTrack&) { put32(b, 512 + 24, 0x7FFFFFF0); },
         "block index entry 6"},
        {"present after absent", [&](std::string& b, const ReaderTrack&) { put32(b, 512 + 12, kAbsentBlock); },
         "follows an absent block"},
        {"index past the end", [](std::string& b, const ReaderTrack&) { b.resize(520); }, "runs past the end"},
        {"block header", [](std::string& b, const ReaderTrack& t) { b[t.index[1]] ^= 0x10; }, "block 1 of track 1"},
        {"payload token", [](std::string& b, const ReaderTrack& t) {
             // Cut the first token's literal run to run past the block: literal
             // run of 279 in a block whose payload is shorter.
             b[t.index[0] + 2] = 0x0F;
             // The payload starts after the block's two-byte header: byte +2 is the low byte of
             // the first nibble word and +6 the low byte of the first bit word, so the first token
             // becomes code 15 with bits 01, the literal-run form whose length byte follows.
             b[t.index[0] + 6] = 0x01;
         }, "block 0 of track 1"},
    };
    // Each message must both name the fault and name the file, DISC.TWK.
    for (const auto& c : cases) {
        const std::string message = damagedMessage(c.damage);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": \"" << message << "\"";
        EXPECT_NE(message.find("DISC.TWK"), std::string::npos) << c.what << ": " << message;
    }
}

TEST(Container, TrackNamesThatLeaveTheFolderAreRejected) {
    // The names are written into the file directly, past the writer's own check, so the reader's
    // check is the one tested.
    for (const char* name : {"../x.wav", "sub/x.wav", "C:X.WAV", "..", ".", "a\\b.wav", ""}) {
        const auto path = ts::scratch() / "NAMES.TWK";
        Header h;
        h.format = kFormatMultiTrack;
        h.discKind = kDiscAudio;
        TrackTable table{};
        table[0] = {0, 10, static_cast<std::uint8_t>(TrackType::Audio), 0, "OK.WAV"};
        auto w = ContainerWriter::create(path, h, table);
        ASSERT_TRUE(w && (*w)->finish());
        std::string bytes = ts::readFile(path);
        // Clearing the whole field first means a shorter name leaves no trailing bytes of OK.WAV
        // behind it.
        std::memset(bytes.data() + 512 + 9, 0, 128);
        std::memcpy(bytes.data() + 512 + 9, name, std::strlen(name));
        ts::writeFile(path, bytes);
        auto reader = ContainerReader::open(path);
        ASSERT_FALSE(reader) << name;
        EXPECT_NE(reader.message().find("not a plain file name"), std::string::npos) << reader.message();
    }
}

TEST(Container, SectorNumbersBeyondADiscAreRefused) {
    // An audio track ending at the last sector a disc holds is fine; one past it, or far past, is not.
    for (const std::uint32_t end : {kMaxDiscSectors, kMaxDiscSectors + 1, 0xFFFFFFFFu}) {
        const auto path = ts::scratch() / "HUGE.TWK";
        Header h;
        h.format = kFormatMultiTrack;
        h.discKind = kDiscAudio;
        TrackTable table{};
        table[0] = {0, 10, static_cast<std::uint8_t>(TrackType::Audio), 0, "HUGE_1.WAV"};
        auto w = ContainerWriter::create(path, h, table);
        ASSERT_TRUE(w && (*w)->finish());
        std::string bytes = ts::readFile(path);
        // Overwrites the audio track's end sector; only the exact disc limit must still open.
        storeLe32(reinterpret_cast<std::uint8_t*>(bytes.data() + 512 + 4), end);
        ts::writeFile(path, bytes);
        auto reader = ContainerReader::open(path);
        if (end == kMaxDiscSectors) {
            EXPECT_TRUE(reader) << reader.message();
            continue;
        }
        ASSERT_FALSE(reader) << end;
        EXPECT_NE(reader.message().find("beyond what a disc holds"), std::string::npos) << reader.message();
    }
}

TEST(Container, RandomCorruptionNeverCrashesTheReader) {
    // Eight full blocks and a last block of 3 give 10 index entries, 40 bytes at 512 to 551, so
    // payloads start at 552; the three regions below follow these bounds.
    const auto path = writeSingle(true, 16 + 16 * 8 + 3);
    const std::string good = ts::readFile(path);
    std::mt19937 rng(17);
    Bytes buf(16 * kSectorBytes);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        const int region = round % 3;  // header, index, payloads
        for (int k = 0; k < 1 + round % 5; ++k) {
            // Rounds cycle through header, index and payloads, changing 1 to 5 bytes each.
            std::size_t at = region == 0 ? rng() % 512 : region == 1 ? 512 + rng() % 40 : 552 + rng() % (good.size() - 552);
            bytes[at] = static_cast<char>(rng());
        }
        ts::writeFile(path, bytes);
        auto reader = ContainerReader::open(path);
        if (!reader) continue;
        (void)(*reader)->verify();
        // Results are ignored: the test passes as long as reading damaged data does not crash.
        // Counts reach 1 + 15 = 16 sectors, exactly the buffer's size.
        for (std::uint32_t s = 0; s < 200; s += 7) (void)(*reader)->readSectors(s, 1 + s % 16, buf);
    }
}

// Four threads share one reader with no locking in the test; each checks every sector it reads
// against the generated pattern and counts mismatches or failures.
TEST(Container, ConcurrentRandomReadsReturnTheRightSectors) {
    const std::uint32_t end = 16 + 16 * 40;
    const auto path = writeSingle(true, end);
    auto reader = ContainerReader::open(path);
    ASSERT_TRUE(reader);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 4; ++i) {
        // i is captured by value so each thread seeds its own generator with a distinct, fixed
        // seed.
        threads.emplace_back([&, i] {
            std::mt19937 rng(i);
            Bytes buf(kSectorBytes);
            for (int n = 0; n < 400; ++n) {
                // Sectors are drawn from 16 to 655, the whole stored range, so threads hit the
                // same and different blocks in random order.
                const std::uint32_t s = 16 + rng() % (end - 16);
                if (!(*reader)->readSectors(s, 1, buf) || buf != PatternSource::sector(s, 2048)) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace container
