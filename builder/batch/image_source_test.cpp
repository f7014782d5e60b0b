// End to end: solbuild reads disc image files given in place of a drive
// (--job GAME.cue PATH) as if they sat in a source drive. The container, its
// WAV files and its icon must equal, byte for byte, what the same image
// attached as source drive G: builds, on both system paths.

#include <gtest/gtest.h>

#include <algorithm>

#include "builder/batch/solbuild_process.h"
#include "builder/cd/cd_test_support.h"
#include "host/registry/system.h"
#include "tests/test_support.h"

namespace builder::batch {
namespace {

namespace fs = std::filesystem;
using batchtest::Solbuild;
using batchtest::SolbuildTest;

// Every file under `folder`, by name, with its bytes.
std::vector<std::pair<std::string, std::string>> filesIn(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& item : fs::directory_iterator(folder))
        files.emplace_back(item.path().filename().string(), testsupport::readFile(item.path()));
    std::sort(files.begin(), files.end());
    return files;
}

// Builds `source` (a drive or an image file) into C:\IMAGES\<folder>\X.TWK.
void build(const std::string& source, const std::string& folder, const fs::path& work, bool compress = false) {
    std::vector<std::string> args{"--batch", "--no-summary", "--no-log", "--job", source,
                                  "C:\\IMAGES\\" + folder + "\\X", "--accept-xa"};
    if (compress) args.push_back("--compress");
    Solbuild run(args, work);
    ASSERT_EQ(run.wait(), 0) << source << ": " << run.err();
}

struct Case {
    const char* kind;  // a mkdisc kind, or "iso" for an ISO image of genisoimage
    bool nt;
    bool compress;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.kind;
    std::replace(name.begin(), name.end(), '-', '_');
    return name + (info.param.compress ? "_compressed" : "") + (info.param.nt ? "_nt" : "_win95");
}

class ImageSource : public SolbuildTest, public ::testing::WithParamInterface<Case> {
protected:
    fs::path makeImage(const Case& k) {
        if (std::string(k.kind) != "iso")
            return cd::testing::makeDisc(k.kind, {"--autorun", "--audio-tracks", "2", "--track-seconds", "1"});
        const fs::path tree = testsupport::scratch() / "tree";
        fs::create_directories(tree / "DOCS");
        testsupport::writeFile(tree / "README.TXT", std::string(70000, 'r'));
        testsupport::writeFile(tree / "DOCS" / "A.TXT", "a");
        const fs::path iso = testsupport::scratch() / "Disc Image.iso";
        auto run = testsupport::runCommand({"/usr/bin/genisoimage", "-quiet", "-V", "ISO_DISC", "-o", iso.string(), tree.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return iso;
    }
};

TEST_P(ImageSource, BuildsWhatTheImageAttachedAsADriveBuilds) {
    const Case& k = GetParam();
    const fs::path image = makeImage(k);
    for (const char* folder : {"DRIVE", "FILE"}) fs::create_directories(c / "IMAGES" / folder);
    {
        cd::testing::attach('G', image);
        cd::testing::SystemPath path(k.nt, 'G');
        build("G:", "DRIVE", work, k.compress);
    }
    // Nothing of the test serves the image now: solbuild serves it itself.
    ASSERT_EQ(host::Drives::remove('G'), host::ERROR_SUCCESS);
    build(image.string(), "FILE", work, k.compress);

    const auto fromDrive = filesIn(c / "IMAGES" / "DRIVE" / "X");
    const auto fromFile = filesIn(c / "IMAGES" / "FILE" / "X");
    ASSERT_FALSE(fromDrive.empty());
    ASSERT_EQ(fromFile.size(), fromDrive.size());
    for (std::size_t i = 0; i < fromDrive.size(); ++i) {
        EXPECT_EQ(fromFile[i].first, fromDrive[i].first);
        EXPECT_TRUE(fromFile[i].second == fromDrive[i].second) << fromFile[i].first << " differs";
    }
    // Data discs carry their autorun icon beside the container.
    if (std::string(k.kind) != "audio" && std::string(k.kind) != "iso") {
        EXPECT_TRUE(fs::exists(c / "IMAGES" / "FILE" / "X" / "X.ico"));
    }
    // The image's drive was this process's own: the drive map never had it.
    EXPECT_EQ(host::Drives::list().size(), 2u) << "C: and Z: only";
}

const Case kCases[] = {
    {"data", false, false},       {"data", true, true},          {"mixed", false, false},  {"mixed", true, false},
    {"audio", false, false},      {"audio", true, false},        {"cd-extra", false, false}, {"cd-extra", true, false},
    {"cdi-bridge", false, false}, {"cdi-bridge", true, false},   {"multi-data", true, true}, {"iso", false, true},
    {"iso", true, false},
};
INSTANTIATE_TEST_SUITE_P(Kinds, ImageSource, ::testing::ValuesIn(kCases), caseName);

TEST_F(SolbuildTest, SeveralImagesConvertInOneRun) {
    const fs::path data = cd::testing::makeDisc("data");
    const fs::path mixed = cd::testing::makeDisc("mixed", {"--audio-tracks", "1", "--track-seconds", "1"});
    Solbuild run({"--batch", "--no-summary", "--no-log", "--job", data.string(), "C:\\IMAGES\\ONE", "--job",
                  mixed.string(), "C:\\IMAGES\\TWO", "--compress", "--job", data.string(), "C:\\IMAGES\\THREE"},
                 work);
    ASSERT_EQ(run.wait(), 0) << run.err();
    EXPECT_NE(run.err().find("3 of 3 images built"), std::string::npos) << run.err();
    // The drive letter an image is read from is the process's own: the progress names the file.
    EXPECT_NE(run.err().find(": building C:\\IMAGES\\TWO\\TWO.TWK from " + mixed.string() + "\n"), std::string::npos)
        << run.err();
    for (const char* name : {"ONE", "TWO", "THREE"}) {
        const fs::path container = c / "IMAGES" / name / (std::string(name) + ".TWK");
        auto verify = testsupport::runProgram("twk", {"verify", container.string()});
        EXPECT_EQ(verify.exitCode, 0) << name << ": " << verify.out << verify.err;
    }
    EXPECT_TRUE(fs::exists(c / "IMAGES" / "TWO" / "TWO_2.WAV"));
    // One image given twice is read twice alike.
    EXPECT_EQ(testsupport::readFile(c / "IMAGES" / "ONE" / "ONE.TWK"),
              testsupport::readFile(c / "IMAGES" / "THREE" / "THREE.TWK"));
}

struct BadImage {
    const char* name;
    const char* content;  // nullptr: the file is not there
    const char* message;  // what stderr must say besides the file's name
};

TEST_F(SolbuildTest, AnImageThatCannotBeReadIsNamedAndTheOthersAreBuilt) {
    const fs::path good = cd::testing::makeDisc("data");
    const BadImage cases[] = {
        {"missing.cue", nullptr, "No such file or directory"},
        {"broken.cue", "FILE \"broken.bin\" BINARY\n  TRACK 01 SIDEWAYS\n", ":2: TRACK mode 'SIDEWAYS' is not supported"},
        {"absent.cue", "FILE \"absent.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", "absent.bin"},
        {"disc.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"disc.bin\"\n", "a cdrdao TOC file is not read"},
        {"disc.nrg", "NERO image", "a Nero NRG image is not read"},
    };
    for (const BadImage& b : cases) {
        SCOPED_TRACE(b.name);
        const fs::path image = testsupport::scratch() / b.name;
        if (b.content) testsupport::writeFile(image, b.content);
        Solbuild run({"--batch", "--no-summary", "--no-log", "--job", image.string(), "C:\\IMAGES\\BAD", "--job",
                      good.string(), "C:\\IMAGES\\GOOD"},
                     work);
        EXPECT_EQ(run.wait(), 2);
        const std::string err = run.err();
        EXPECT_NE(err.find(image.string()), std::string::npos) << err;
        EXPECT_NE(err.find(b.message), std::string::npos) << err;
        EXPECT_NE(err.find("1 of 2 images built"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(c / "IMAGES" / "BAD"));
        EXPECT_TRUE(fs::exists(c / "IMAGES" / "GOOD" / "GOOD.TWK"));
        fs::remove_all(c / "IMAGES" / "GOOD");
    }
}

}  // namespace
}  // namespace builder::batch
