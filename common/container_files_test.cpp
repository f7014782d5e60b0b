/*
 * Tests how a container's icon path and folder are derived, which track files its table yields,
 * and what deleting a container takes. writeMultiTrack encodes a multi-track header and a track
 * table into one scratch file, and audio builds one audio entry with a given end and name. The
 * deletion test copies that file into a folder under the test root, lays down files beside and
 * outside it, deletes through the container's DOS path, and compares what remains.
 */
#include "common/container_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "container/format.h"
#include "tests/test_support.h"

using namespace common;

namespace {

TEST(ContainerFiles, IconPathReplacesTheFileNamesExtensionOnly) {
    struct Case {
        const char* path;
        const char* icon;
    } cases[] = {
        {"C:\\IMAGES\\GAME.TWK", "C:\\IMAGES\\GAME.ico"},
        {"C:\\IMAGES\\GAME", "C:\\IMAGES\\GAME.ico"},
        {"C:\\IMG.V2\\GAME", "C:\\IMG.V2\\GAME.ico"},  // the folder's dot is not the extension
        {"C:\\A\\B.C.TWK", "C:\\A\\B.C.ico"},
        {"GAME.TWK", "GAME.ico"},
        {"/home/ann/disc.twk", "/home/ann/disc.ico"},
    };
    for (auto c : cases) EXPECT_EQ(containerIconPath(c.path), c.icon) << c.path;
    EXPECT_EQ(containerFolder("C:\\IMAGES\\GAME.TWK"), "C:\\IMAGES\\");
    // With no backslash, the drive's colon still ends the folder part.
    EXPECT_EQ(containerFolder("C:GAME.TWK"), "C:");
    EXPECT_EQ(containerFolder("GAME.TWK"), "");
}

std::filesystem::path writeMultiTrack(const std::vector<container::TrackEntry>& entries) {
    container::Header header;
    header.format = container::kFormatMultiTrack;
    std::array<std::uint8_t, container::kHeaderBytes> head{};
    container::encodeHeader(header, head);
    container::TrackTable table{};
    // Entries past those given stay default-built.
    for (size_t i = 0; i < entries.size(); ++i) table[i] = entries[i];
    std::array<std::uint8_t, container::kTrackTableBytes> bytes{};
    container::encodeTrackTable(table, bytes);
    auto path = testsupport::scratch() / "MULTI.TWK";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), head.size());
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

container::TrackEntry audio(std::uint32_t end, const char* name) {
    container::TrackEntry e;
    e.end = end;
    e.type = static_cast<std::uint8_t>(container::TrackType::Audio);
    e.name = name;
    return e;
}

TEST(ContainerFiles, TrackFilesStopAtTheFirstUnusedEntryAndSkipNamesOutsideTheFolder) {
    container::TrackEntry data;
    data.end = 100;
    data.type = static_cast<std::uint8_t>(container::TrackType::Compressed);
    data.dataOffset = 10102;
    // The data entry has no name, "../victim.wav" and "C:\X.WAV" are not plain file names, and the
    // scan stops at AFTER.WAV, whose end is 0, so LATER.WAV is never reached; only MULTI_2.WAV and
    // MULTI_5.WAV are left.
    auto path = writeMultiTrack({data, audio(200, "MULTI_2.WAV"), audio(300, "../victim.wav"),
                                 audio(400, "C:\\X.WAV"), audio(500, "MULTI_5.WAV"), audio(0, "AFTER.WAV"),
                                 audio(700, "LATER.WAV")});
    auto files = containerTrackFiles(path);
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"MULTI_2.WAV", "MULTI_5.WAV"}));
    // Type 2 is the audio track type byte.
    EXPECT_EQ(files[0].type, 2);
}

// Deleting a container takes its audio track files from its own folder
// (every one, or those the filter accepts) and its icon; the data track's
// entry, files beside it and files outside its folder stay.
TEST(ContainerFiles, RemovingAContainerTakesItsTrackFilesAndIcon) {
    namespace fs = std::filesystem;
    // The folder the test expects C:\IMAGES to resolve to under the test root.
    const fs::path folder = testsupport::root() / "drive_c" / "IMAGES";
    container::TrackEntry data;
    data.end = 100;
    data.type = static_cast<std::uint8_t>(container::TrackType::Compressed);
    data.dataOffset = 10102;
    const auto written = writeMultiTrack(
        {data, audio(200, "MULTI_2.WAV"), audio(300, "other.wav"), audio(400, "../outside.wav"), audio(500, "GONE.WAV")});
    struct Case {
        const char* what;
        TrackFileFilter take;
        std::vector<std::string> left;  // of the files below, in this order
    };
    // multi_2.wav and OTHER.WAV differ in case from their table names, proving the lookup ignores
    // case; KEEP.WAV is named by no track, and ../outside.wav lies in the folder above.
    const std::vector<std::string> files{"MULTI.TWK", "MULTI.ico", "multi_2.wav", "OTHER.WAV", "KEEP.WAV", "../outside.wav"};
    const Case cases[] = {
        {"every audio track", {}, {"KEEP.WAV", "../outside.wav"}},
        {"named MULTI_ only",
         [](const fs::path& container, const TrackFile& track, const fs::path& file) {
             // Beside the name, the filter checks that the file sits in the container's own
             // folder.
             return track.name.starts_with("MULTI_") && file.parent_path() == container.parent_path();
         },
         {"OTHER.WAV", "KEEP.WAV", "../outside.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(folder);
        // The files are written anew for each case, since the case before deleted some of them.
        for (const auto& name : files) testsupport::writeFile(folder / name, "x");
        // Replaces the placeholder MULTI.TWK with the encoded container.
        fs::copy_file(written, folder / "MULTI.TWK", fs::copy_options::overwrite_existing);
        removeContainerFiles("C:\\IMAGES\\MULTI.TWK", c.take);
        std::vector<std::string> left;
        for (const auto& name : files)
            if (fs::exists(folder / name)) left.push_back(name);
        EXPECT_EQ(left, c.left);
    }
}

TEST(ContainerFiles, SingleTrackAndUnreadableFilesNameNoTrackFiles) {
    EXPECT_TRUE(containerTrackFiles(testsupport::scratch() / "missing.twk").empty());
    auto shortFile = testsupport::scratch() / "short.twk";
    // Zero bytes give a format word that is not multi-track.
    testsupport::writeFile(shortFile, std::string(200, '\0'));
    EXPECT_TRUE(containerTrackFiles(shortFile).empty());
    std::string fiveButShort(200, '\0');
    // This passes the format check, so the empty result comes from the failed table read.
    fiveButShort[0] = 5;  // multi-track word, but no table behind it
    testsupport::writeFile(shortFile, fiveButShort);
    EXPECT_TRUE(containerTrackFiles(shortFile).empty());
}

}  // namespace
