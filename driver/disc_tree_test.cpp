// DiscTree: the file trees of other people's ISO images (libcdio's test
// discs) and of broken ones, read straight from the image files.

#include "driver/disc_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include <functional>
#include <set>

#include "driver/iso_listing.h"
#include "tests/test_support.h"

namespace driver {
namespace {

namespace fs = std::filesystem;
const fs::path kPeerData = fs::path(SOLVANE_SOURCE_DIR) / "../shared/peer-data/libcdio";

std::map<std::string, std::uint64_t> treeListing(const DiscTree& tree) {
    std::map<std::string, std::uint64_t> out;
    std::function<void(std::uint32_t, const std::string&)> walk = [&](std::uint32_t index, const std::string& path) {
        for (std::uint32_t child : tree.node(index).children) {
            const TreeNode& node = tree.node(child);
            const bool dir = S_ISDIR(node.mode);
            EXPECT_FALSE(S_ISLNK(node.mode)) << path << node.name;
            out[path + node.name + (dir ? "/" : "")] = dir ? 0 : node.size;
            if (dir) walk(child, path + node.name + "/");
        }
    };
    walk(0, "/");
    return out;
}

TEST(DiscTree, PeerImagesGiveTheNamesAndSizesIsoInfoLists) {
    if (!fs::exists(kPeerData)) GTEST_SKIP() << "peer data not found at " << kPeerData;
    for (const char* image : {"copying.iso", "copying-rr.iso", "joliet.iso", "deep-directory.iso"}) {
        std::string error;
        auto tree = DiscTree::scan(kPeerData / image, &error);
        ASSERT_TRUE(tree) << image << ": " << error;
        const auto expected = isoListing(kPeerData / image);
        EXPECT_FALSE(expected.empty()) << image;
        EXPECT_EQ(treeListing(*tree), expected) << image;
        for (std::uint32_t i = 0; i < tree->size(); ++i)
            EXPECT_EQ(tree->node(i).mode & 0222, 0u) << image << " " << tree->node(i).name;  // read-only whatever the disc says
    }
}

// Links on a disc never lead out of it: one naming a file on the disc is
// shown as that file (from the disc's root when absolute), every other one
// (out of the disc, to a folder, to nothing, round in a loop) not at all.
TEST(DiscTree, LinksNeverLeadOutOfTheDisc) {
    namespace ts = testsupport;
    const auto tree = ts::scratch() / "links";
    ts::writeFile(tree / "README.TXT", "the disc's own\n");
    ts::writeFile(tree / "sub" / "inner.txt", "inner file\n");
    ts::writeFile(tree / "etc" / "hostname", "the disc's hostname\n");
    struct Link {
        const char* path;
        const char* target;
        const char* shows;  // the file on the disc it is shown as, or nullptr when not shown
    };
    const Link links[] = {
        {"abs_link", "/etc/hostname", "etc/hostname"},
        {"rel", "../../../../../../etc/hostname", nullptr},
        {"sub/up", "../README.TXT", "README.TXT"},
        {"sub/out", "../../README.TXT", nullptr},
        {"good", "sub/inner.txt", "sub/inner.txt"},
        {"chain", "good", "sub/inner.txt"},
        {"dirlink", "sub", nullptr},
        {"missing", "nothing-here", nullptr},
        {"loop1", "loop2", nullptr},
        {"loop2", "loop1", nullptr},
        {"host_root", "/", nullptr},
    };
    for (const auto& link : links) fs::create_symlink(link.target, tree / link.path);
    const auto iso = ts::scratch() / "links.iso";
    auto made = ts::runCommand({"xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", iso.string(), tree.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string error;
    auto scanned = DiscTree::scan(iso, &error);
    ASSERT_TRUE(scanned) << error;
    EXPECT_EQ(treeListing(*scanned), isoListing(iso));
    const auto find = [&](const fs::path& path) {
        std::optional<std::uint32_t> at = 0;
        for (const auto& part : path) at = at ? scanned->child(*at, part.string()) : std::nullopt;
        return at;
    };
    for (const auto& link : links) {
        const auto at = find(link.path);
        if (!link.shows) {
            EXPECT_FALSE(at) << link.path;
            continue;
        }
        const auto file = find(link.shows);
        ASSERT_TRUE(at && file) << link.path;
        EXPECT_TRUE(S_ISREG(scanned->node(*at).mode)) << link.path;
        EXPECT_EQ(scanned->node(*at).lsn, scanned->node(*file).lsn) << link.path;
        EXPECT_EQ(scanned->node(*at).size, scanned->node(*file).size) << link.path;
    }
}

// The trees of discs from each mastering tool and option a user meets
// (Rock Ridge, Joliet, both, long Joliet names, names outside ASCII) are
// the ones iso-info lists: the Joliet tree where there is one.
TEST(DiscTree, DiscsOfEachMasteringToolGiveTheTreeIsoInfoLists) {
    namespace ts = testsupport;
    const fs::path tree = ts::scratch() / "tools";
    ts::writeFile(tree / "README.TXT", "readme");
    ts::writeFile(tree / "Setup Files" / "Deeper Folder" / "Install Data.bin", std::string(5000, 'd'));
    ts::writeFile(tree / "A name that is longer than sixty-four characters, for Joliet's limit.txt", "long");
    ts::writeFile(tree / "Gr\xc3\xbc\xc3\x9f\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt", "utf-8");
    ts::writeFile(tree / "lower.case;2", "version-like");
    const std::vector<std::vector<std::string>> tools = {
        {"genisoimage", "-quiet", "-input-charset", "utf-8"},
        {"genisoimage", "-quiet", "-input-charset", "utf-8", "-R"},
        {"genisoimage", "-quiet", "-input-charset", "utf-8", "-J", "-joliet-long"},
        {"genisoimage", "-quiet", "-input-charset", "utf-8", "-R", "-J"},
        {"xorriso", "-as", "mkisofs", "-quiet", "-R"},
        {"xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-joliet-long"},
    };
    for (const auto& tool : tools) {
        std::string how;
        for (const auto& word : tool) how += word + " ";
        const auto iso = ts::scratch() / "tool.iso";
        auto args = tool;
        args.insert(args.end(), {"-o", iso.string(), tree.string()});
        auto made = ts::runCommand(args);
        ASSERT_EQ(made.exitCode, 0) << how << made.err;
        std::string error;
        auto scanned = DiscTree::scan(iso, &error);
        ASSERT_TRUE(scanned) << how << error;
        const auto expected = isoListing(iso);
        EXPECT_EQ(expected.size(), 7u) << how;
        EXPECT_EQ(treeListing(*scanned), expected) << how;
    }
}

// A disc of many folders is listed whole, and reading it reads every
// directory sector once: no folder is looked up from the root again (which
// made a disc of 20,000 folders take minutes), so the work grows with the
// disc, not with its square.
TEST(DiscTree, AWideDiscIsListedWholeReadingEachFolderOnce) {
    namespace ts = testsupport;
    const fs::path tree = ts::scratch() / "wide";
    constexpr int kFolders = 3000;
    std::map<std::string, std::uint64_t> expected;
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = "Folder " + std::to_string(i);
        ts::writeFile(tree / folder / "file.txt", std::to_string(i));
        expected["/" + folder + "/"] = 0;
        expected["/" + folder + "/file.txt"] = std::to_string(i).size();
    }
    ts::writeFile(tree / "a" / "b" / "c" / "deep.txt", "deep");
    expected.insert({{"/a/", 0}, {"/a/b/", 0}, {"/a/b/c/", 0}, {"/a/b/c/deep.txt", 4}});
    const auto iso = ts::scratch() / "wide.iso";
    auto made = ts::runCommand({"genisoimage", "-quiet", "-R", "-o", iso.string(), tree.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string image = ts::readFile(iso);
    std::multiset<std::uint32_t> reads;
    std::string error;
    auto scanned = DiscTree::scan(
        [&](std::uint32_t lba, unsigned char* out) {
            if ((std::uint64_t{lba} + 1) * 2048 > image.size()) return false;
            reads.insert(lba);
            std::memcpy(out, image.data() + std::size_t{lba} * 2048, 2048);
            return true;
        },
        &error);
    ASSERT_TRUE(scanned) << error;
    EXPECT_EQ(treeListing(*scanned), expected);
    // Every folder's own sectors (the root's many, one each for the others), each read once.
    std::uint64_t folderSectors = 0;
    for (std::uint32_t i = 0; i < scanned->size(); ++i)
        if (S_ISDIR(scanned->node(i).mode)) ++folderSectors;
    std::size_t twice = 0;
    for (auto lba : reads) twice += lba >= 16 && lba < 16 + 64 ? 0 : reads.count(lba) - 1;
    EXPECT_EQ(twice, 0u) << "directory sectors read more than once";
    EXPECT_GE(reads.size(), folderSectors);
    EXPECT_LT(reads.size(), folderSectors + 200) << "sectors read beyond the folders' own";
}

// Broken images end with a message naming the file or give a bounded tree;
// never a crash or a read outside the image (the sanitizer build checks).
TEST(DiscTree, BrokenImagesFailCleanly) {
    if (!fs::exists(kPeerData)) GTEST_SKIP() << "peer data not found at " << kPeerData;
    for (const char* image : {"bad-dir.iso", "malformed.iso", "malformed2.iso", "cdda.bin", "multi_extent_8k.iso"}) {
        std::string error;
        auto tree = DiscTree::scan(kPeerData / image, &error);
        if (!tree) EXPECT_NE(error.find(image), std::string::npos) << error;
        else EXPECT_LE(tree->size(), DiscTree::kMaxNodes) << image;
    }
    std::string error;
    EXPECT_FALSE(DiscTree::scan(kPeerData / "no-such.iso", &error));
    EXPECT_NE(error.find("no-such.iso"), std::string::npos);
}

// A read that fails (here: the "image" is a folder, so every read is EISDIR;
// in the service, a disc taken out while its tree is scanned) is an error of
// this scan; the reading library's default would end the whole process.
TEST(DiscTree, AFailingReadIsReportedAndTheProcessGoesOn) {
    const fs::path folder = fs::path(std::getenv("SOLVANE_ROOT")) / "not-an-image";
    fs::create_directories(folder);
    std::string error;
    EXPECT_FALSE(DiscTree::scan(folder, &error));
    EXPECT_NE(error.find(folder.string()), std::string::npos) << error;
}

// An ISO image (plain ISO 9660, made by genisoimage) whose directory
// records a test rewrites, for the odd discs mastering tools make.
class PatchedImage {
public:
    explicit PatchedImage(const fs::path& tree, std::vector<std::string> extra = {}) {
        m_path = testsupport::scratch() / "patched.iso";
        std::vector<std::string> args{"genisoimage", "-quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"-o", m_path.string(), tree.string()});
        auto made = testsupport::runCommand(args);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        m_bytes = testsupport::readFile(m_path);
    }
    // The extent of the root folder (from the primary volume descriptor).
    std::uint32_t root() const { return le32(16 * 2048 + 156 + 2); }
    // The offset of the record called `name` ("ONE", "A.TXT;1") in the folder at extent `folder`.
    std::size_t record(std::uint32_t folder, const std::string& name) const {
        for (std::size_t at = std::size_t(folder) * 2048; at < std::size_t(folder + 1) * 2048;) {
            const auto length = static_cast<unsigned char>(m_bytes[at]);
            if (length == 0) break;
            if (m_bytes.compare(at + 33, static_cast<unsigned char>(m_bytes[at + 32]), name) == 0 &&
                static_cast<unsigned char>(m_bytes[at + 32]) == name.size())
                return at;
            at += length;
        }
        ADD_FAILURE() << "no record " << name;
        return 0;
    }
    std::uint32_t extent(std::size_t record) const { return le32(record + 2); }
    // Points the record at `from` to the extent (and length) of the record at `to`.
    void shareExtent(std::size_t from, std::size_t to) { m_bytes.replace(from + 2, 16, m_bytes, to + 2, 16); }
    void setExtent(std::size_t record, std::uint32_t extent) {
        for (int i = 0; i < 4; ++i) {
            m_bytes[record + 2 + i] = static_cast<char>(extent >> (8 * i));
            m_bytes[record + 9 - i] = static_cast<char>(extent >> (8 * i));
        }
    }
    void rename(std::size_t record, const std::string& name) {
        m_bytes[record + 32] = static_cast<char>(name.size());
        m_bytes.replace(record + 33, name.size(), name);
    }
    fs::path write() const {
        testsupport::writeFile(m_path, m_bytes);
        return m_path;
    }

private:
    std::uint32_t le32(std::size_t at) const {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(m_bytes[at + i]);
        return v;
    }
    fs::path m_path;
    std::string m_bytes;
};

// Two folders sharing one extent (hard-linked directories) show the same
// files; a folder that is its own ancestor, and a branch past the depth
// limit, are shown empty with the rest of the disc.
TEST(DiscTree, SharedFoldersAreShownAndOnlyTrueLoopsAndTooDeepBranchesAreCut) {
    const fs::path tree = testsupport::scratch() / "odd";
    testsupport::writeFile(tree / "ONE" / "A.TXT", "a");
    testsupport::writeFile(tree / "TWO" / "B.TXT", "bb");
    testsupport::writeFile(tree / "LOOP" / "SUB" / "C.TXT", "ccc");
    testsupport::writeFile(tree / "README.TXT", "rest");
    fs::path deep = tree;
    for (int i = 0; i < DiscTree::kMaxDepth + 4; ++i) deep /= "D";
    testsupport::writeFile(deep / "E.TXT", "e");
    PatchedImage image(tree, {"-D", "-l"});  // no relocation of deep folders
    const std::uint32_t root = image.root();
    image.shareExtent(image.record(root, "TWO"), image.record(root, "ONE"));
    const std::size_t loop = image.record(root, "LOOP");
    image.setExtent(image.record(image.extent(loop), "SUB"), image.extent(loop));
    const fs::path iso = image.write();

    std::string error;
    auto scanned = DiscTree::scan(iso, &error);
    ASSERT_TRUE(scanned) << error;
    const auto listed = treeListing(*scanned);
    // Plain ISO 9660 names are shown in lower case, as iso-info shows them.
    EXPECT_EQ(listed.count("/readme.txt"), 1u);
    EXPECT_EQ(listed.count("/one/a.txt"), 1u);
    EXPECT_EQ(listed.count("/two/a.txt"), 1u);
    EXPECT_EQ(listed.count("/loop/sub/"), 1u);
    std::size_t loopChildren = 0, deepest = 0;
    for (const auto& [path, size] : listed) {
        if (path.rfind("/loop/sub/", 0) == 0 && path.size() > 10) ++loopChildren;
        if (path.rfind("/d/", 0) == 0) deepest = std::max(deepest, path.size() / 2);
    }
    EXPECT_EQ(loopChildren, 0u);
    // "/d" per level: the folders at the limit are read, their own folders shown empty.
    EXPECT_EQ(deepest, std::size_t(DiscTree::kMaxDepth) + 1);
    ASSERT_EQ(scanned->notes().size(), 2u);
    const std::string notes = scanned->notes()[0] + "\n" + scanned->notes()[1];
    EXPECT_NE(notes.find("/LOOP/SUB/ loops back"), std::string::npos) << notes;
    EXPECT_NE(notes.find("deeper than 64 levels"), std::string::npos) << notes;
}

// A record named "." (".;1") is no second "." in a listing.
TEST(DiscTree, ARecordNamedDotIsNotListed) {
    const fs::path tree = testsupport::scratch() / "dot";
    testsupport::writeFile(tree / "X.TXT", "x");
    testsupport::writeFile(tree / "KEEP.TXT", "k");
    PatchedImage image(tree);
    image.rename(image.record(image.root(), "X.TXT;1"), ".;1");
    std::string error;
    auto scanned = DiscTree::scan(image.write(), &error);
    ASSERT_TRUE(scanned) << error;
    std::vector<std::string> names;
    for (auto child : scanned->node(0).children) names.push_back(scanned->node(child).name);
    EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});
}

}  // namespace
}  // namespace driver
