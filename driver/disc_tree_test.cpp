// DiscTree: the file trees of other people's ISO images (libcdio's test
// discs) and of broken ones, read straight from the image files.

#include "driver/disc_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <functional>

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

}  // namespace
}  // namespace driver
