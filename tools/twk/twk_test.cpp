// twk end to end on a real ISO 9660 image made from files of this machine.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>

#include "container/byte_order.h"
#include "container/reader.h"
#include "tests/test_support.h"

namespace {

namespace ts = testsupport;
namespace fs = std::filesystem;

// Makes an ISO 9660 image of /usr/include/linux (a few MB of headers) with
// genisoimage, or xorriso when that is missing. Empty path: neither exists.
fs::path makeIso() {
    const fs::path iso = ts::scratch() / "disc.iso";
    const fs::path from = "/usr/include/linux";
    // genisoimage is tried first; xorriso is given -as mkisofs so that both take the same options
    // after it.
    for (const char* tool : {"/usr/bin/genisoimage", "/usr/bin/xorriso"}) {
        if (!fs::exists(tool)) continue;
        std::vector<std::string> argv = {tool};
        if (std::strstr(tool, "xorriso")) argv.insert(argv.end(), {"-as", "mkisofs"});
        // These are Rock Ridge and Joliet names, volume label TWKTEST, the output file, then the
        // tree to pack.
        argv.insert(argv.end(), {"-quiet", "-R", "-J", "-V", "TWKTEST", "-o", iso.string(), from.string()});
        const auto r = ts::runCommand(argv);
        // EXPECT is used rather than ASSERT because the function returns a value. A failed run
        // still returns the path, and SetUp's size check then stops the test.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return iso;
    }
    return {};
}

class Twk : public ::testing::Test {
protected:
    void SetUp() override {
        m_iso = makeIso();
        // An empty path means no tool was found, so every test of this fixture is skipped rather
        // than failed.
        if (m_iso.empty()) GTEST_SKIP() << "neither genisoimage nor xorriso is installed; cannot make an ISO image";
        // More than 100 sectors, so the image reaches well past the 16 sectors that the round-trip
        // tests expect to be zeros.
        ASSERT_GT(fs::file_size(m_iso), 100u * 2048);
    }
    fs::path create(bool compress, const std::string& name) {
        const fs::path out = ts::scratch() / name;
        std::vector<std::string> args = {"create", m_iso.string(), out.string(), "--description", "Linux headers"};
        if (compress) args.push_back("--compress");
        // Runs the built twk binary rather than library calls, so argument parsing and exit codes
        // are tested too. The path is returned even when the run failed.
        const auto r = ts::runProgram("twk", args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return out;
    }
    fs::path m_iso;
};

TEST_F(Twk, CreateThenExtractGivesBackTheImage) {
    const std::string iso = ts::readFile(m_iso);
    for (bool compress : {false, true}) {
        const fs::path twk = create(compress, compress ? "Z.TWK" : "P.TWK");
        const auto verify = ts::runProgram("twk", {"verify", twk.string()});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
        const fs::path back = ts::scratch() / (compress ? "back-z.iso" : "back-p.iso");
        const auto extract = ts::runProgram("twk", {"extract", twk.string(), back.string()});
        ASSERT_EQ(extract.exitCode, 0) << extract.err;
        const std::string out = ts::readFile(back);
        // extract writes from sector 0, so the output must match the ISO's length exactly.
        ASSERT_EQ(out.size(), iso.size());
        // The first 16 sectors come back as zeros. The stored track starts at sector 16, as the
        // info test expects, and extract fills everything below its start with zeros.
        EXPECT_EQ(out.substr(0, 16 * 2048), std::string(16 * 2048, '\0'));
        EXPECT_TRUE(out.compare(16 * 2048, std::string::npos, iso, 16 * 2048) == 0) << "compress " << compress;
        if (compress) {
            // Header text compresses well, so the compressed container must come in under three
            // quarters of the ISO's size.
            EXPECT_LT(fs::file_size(twk), iso.size() * 3 / 4);
        }
    }
}

TEST_F(Twk, InfoShowsTheHeaderInTextAndJson) {
    const fs::path twk = create(true, "GAMES.TWK");
    const auto text = ts::runProgram("twk", {"info", twk.string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("single track, compressed"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Linux headers"), std::string::npos);
    const auto json = ts::runProgram("twk", {"info", twk.string(), "--json"});
    ASSERT_EQ(json.exitCode, 0);
    const auto sectors = fs::file_size(m_iso) / 2048;
    EXPECT_NE(json.out.find("\"format\": 1"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"imageSize\": " + std::to_string(sectors * 2048)), std::string::npos);
    // The one track runs from sector 16 to the ISO's sector count, e.g. from 16 to 3000 for a
    // 3000-sector image.
    EXPECT_NE(json.out.find("\"start\": 16, \"end\": " + std::to_string(sectors)), std::string::npos);
}

TEST_F(Twk, VerifyReportsStructuralFaultsNamingTheBlock) {
    const fs::path twk = create(true, "BAD.TWK");
    const std::string good = ts::readFile(twk);
    auto reader = container::ContainerReader::open(twk);
    ASSERT_TRUE(reader);
    const auto index = (*reader)->tracks()[0].index;
    // Replacing the Result drops the reader, so the file is no longer held open when the cases
    // rewrite it; index was copied out first, since auto deduces a value.
    reader = container::Result<std::unique_ptr<container::ContainerReader>>::failure("closed");
    // Find a compressed block to break.
    std::uint32_t b = 0;
    while (!(static_cast<std::uint8_t>(good[index[b] + 1]) & 0x80)) ++b;
    struct Case {
        const char* what;
        std::size_t at;
        std::string bytes;
        std::string expected;
    };
    std::string entry(4, '\0');
    // These are four little-endian bytes holding block 3's start moved 5 bytes on. The fault is
    // expected under block 2, because the tests read index[b + 1] as block b's end.
    container::storeLe32(reinterpret_cast<std::uint8_t*>(entry.data()), index[3] + 5);
    const Case cases[] = {
        {"format word", 0, std::string("\x07", 1), "format word 7"},
        {"index entry", 512 + 12, entry, "block 2 of track 1"},
        // A literal run of 279 bytes at the very end of a block's payload.
        {"token past its block", index[b + 1] - 5, std::string("\xFF\xFF\xFF\x0F\x01", 5), "block " + std::to_string(b)},
    };
    // Each case starts again from the good bytes, so there is one fault per run, and twk must exit
    // 1 naming both the fault and the file.
    for (const auto& c : cases) {
        std::string bytes = good;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        ts::writeFile(twk, bytes);
        const auto r = ts::runProgram("twk", {"verify", twk.string()});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("BAD.TWK"), std::string::npos) << r.err;
    }
}

TEST_F(Twk, SeveralWorkersCreateExtractAndVerifyAsOneDoes) {
    std::string one;
    // With one and with three workers, the containers must be byte-identical, and each extract
    // must give back the image past sector 16.
    for (const char* workers : {"1", "3"}) {
        const fs::path twk = ts::scratch() / (std::string("W") + workers + ".TWK");
        const auto r = ts::runProgram("twk", {"create", "--compress", "--workers", workers, m_iso.string(), twk.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string bytes = ts::readFile(twk);
        if (one.empty()) one = bytes;
        EXPECT_TRUE(bytes == one) << workers << " workers wrote another file";
        const fs::path back = ts::scratch() / (std::string("back") + workers + ".iso");
        const auto e = ts::runProgram("twk", {"extract", "--workers", workers, twk.string(), back.string()});
        ASSERT_EQ(e.exitCode, 0) << e.err;
        const std::string iso = ts::readFile(m_iso), out = ts::readFile(back);
        ASSERT_EQ(out.size(), iso.size());
        EXPECT_TRUE(out.compare(16 * 2048, std::string::npos, iso, 16 * 2048) == 0) << workers;
    }
    // Two broken blocks: whichever worker meets its fault first, the first
    // block in the file is the one named.
    const fs::path twk = ts::scratch() / "W1.TWK";
    auto reader = container::ContainerReader::open(twk);
    ASSERT_TRUE(reader);
    const auto index = (*reader)->tracks()[0].index;
    std::vector<std::uint32_t> broken;
    // The candidates are blocks 5, 25, 45 and so on, and the first two with bit 0x80 set after
    // their start are broken. b + 1 < index.size() keeps index[b + 1] readable.
    for (std::uint32_t b = 5; b + 1 < index.size() && broken.size() < 2; b += 20)
        if (static_cast<std::uint8_t>(one[index[b] + 1]) & 0x80) broken.push_back(b);
    ASSERT_EQ(broken.size(), 2u);
    std::string bytes = one;
    // Each broken block gets the same five-byte tail as the third case of the single-fault test.
    for (std::uint32_t b : broken) bytes.replace(index[b + 1] - 5, 5, std::string("\xFF\xFF\xFF\x0F\x01", 5));
    ts::writeFile(twk, bytes);
    // extract gets --force because the loop writes x.iso more than once.
    for (const char* workers : {"1", "4"}) {
        for (const char* verb : {"verify", "extract"}) {
            std::vector<std::string> args = {verb, "--workers", workers, twk.string()};
            if (std::string(verb) == "extract") args.insert(args.end(), {(ts::scratch() / "x.iso").string(), "--force"});
            const auto r = ts::runProgram("twk", args);
            EXPECT_EQ(r.exitCode, 1) << verb << " " << workers;
            EXPECT_NE(r.err.find("block " + std::to_string(broken[0]) + " of track 1"), std::string::npos)
                << verb << " " << workers << ": " << r.err;
        }
    }
}

TEST_F(Twk, RandomCorruptionNeverCrashesVerifyOrExtract) {
    const fs::path twk = create(true, "RND.TWK");
    const std::string good = ts::readFile(twk);
    // A fixed seed makes every run corrupt the same bytes.
    std::mt19937 rng(3);
    for (int round = 0; round < 24; ++round) {
        std::string bytes = good;
        // Rounds cycle through three regions: the first 512 bytes, then the first 1312 bytes (512
        // + 4 * 200), then anywhere in the file.
        const std::size_t region = round % 3 == 0 ? 512 : round % 3 == 1 ? 512 + 4 * 200 : bytes.size();
        for (int k = 0; k < 8; ++k) bytes[rng() % region] = static_cast<char>(rng());
        ts::writeFile(twk, bytes);
        const auto v = ts::runProgram("twk", {"verify", twk.string()});
        // Only a clean success or a reported fault is allowed; any other exit code fails the
        // round.
        EXPECT_TRUE(v.exitCode == 0 || v.exitCode == 1) << "verify died: " << v.exitCode << " " << v.err;
        const auto e = ts::runProgram("twk", {"extract", "--force", twk.string(), (ts::scratch() / "x.iso").string()});
        EXPECT_TRUE(e.exitCode == 0 || e.exitCode == 1) << "extract died: " << e.exitCode << " " << e.err;
    }
}

// A FIFO (or any file that is not a regular one) is refused before it is
// opened, and extract replaces an existing file only when told to.
TEST_F(Twk, InputsMustBeFilesAndExtractKeepsWhatIsThere) {
    const fs::path twk = ts::scratch() / "GAME.TWK";
    ASSERT_EQ(ts::runProgram("twk", {"create", m_iso.string(), twk.string()}).exitCode, 0);
    const fs::path fifo = ts::scratch() / "pipe";
    // mkfifo makes a named pipe, which stat reports as not regular; opening it for reading would
    // block while there is no writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* verb : {"info", "verify", "extract", "create"}) {
        std::vector<std::string> args = {verb, fifo.string()};
        // extract and create take an output as well; info and verify take only the input.
        if (std::string(verb) != "info" && std::string(verb) != "verify") args.push_back((ts::scratch() / "out").string());
        const auto r = ts::runProgram("twk", args);
        EXPECT_EQ(r.exitCode, 1) << verb;
        EXPECT_NE(r.err.find(fifo.string() + " is not a regular file"), std::string::npos) << verb << ": " << r.err;
    }
    const fs::path existing = ts::scratch() / "keep.iso";
    ts::writeFile(existing, "precious");
    // Without --force an existing OUT is refused before the container is opened, and its content
    // must stay untouched.
    const auto refused = ts::runProgram("twk", {"extract", twk.string(), existing.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("already exists; use --force"), std::string::npos) << refused.err;
    EXPECT_EQ(ts::readFile(existing), "precious");
    EXPECT_EQ(ts::runProgram("twk", {"extract", "--force", twk.string(), existing.string()}).exitCode, 0);
    // With --force the file is replaced by the whole image, the same length as the ISO.
    EXPECT_EQ(ts::readFile(existing).size(), ts::readFile(m_iso).size());
}

TEST(TwkCommandLine, EveryVerbHasHelpAndBadInputIsNamed) {
    for (const char* verb : {"info", "verify", "extract", "create"}) {
        // CLI11's --help exits 0, and the help text must name the verb.
        const auto r = ts::runProgram("twk", {verb, "--help"});
        EXPECT_EQ(r.exitCode, 0) << verb;
        EXPECT_NE(r.out.find(verb), std::string::npos) << r.out;
    }
    EXPECT_EQ(ts::runProgram("twk", {"--help"}).exitCode, 0);
    // With no verb at all, require_subcommand fails the parse, which main maps to exit 2.
    EXPECT_EQ(ts::runProgram("twk", {}).exitCode, 2);
    const fs::path notTwk = ts::scratch() / "notes.txt";
    // The file is 600 bytes of x; the open error must name the file and contain the text TWK V1.0.
    ts::writeFile(notTwk, std::string(600, 'x'));
    const auto r = ts::runProgram("twk", {"verify", notTwk.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("notes.txt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("TWK V1.0"), std::string::npos) << r.err;
    // A missing input passes isRegularInput, because stat fails, so create itself must report
    // none.iso.
    const auto missing = ts::runProgram("twk", {"create", (ts::scratch() / "none.iso").string(),
                                                (ts::scratch() / "o.twk").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("none.iso"), std::string::npos) << missing.err;
}

}  // namespace
