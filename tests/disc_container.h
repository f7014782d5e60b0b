#pragma once
// Test helper (header only, for tests that link solvane_container): a
// container at C:\IMAGES\<file> made from an ISO image, as a build leaves one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "container/sector_source.h"
#include "container/writer.h"
#include "tests/test_support.h"

namespace testsupport {

// The ISO as a compressed data track 1 and an audio track 2 (a mixed-mode
// disc), or with `audioOnly` one audio track and no data track. The audio
// track's WAV file is not written. Returns the container's host path.
inline std::filesystem::path writeContainer(const std::filesystem::path& iso, const std::string& file,
                                            bool audioOnly = false) {
    using namespace container;
    const auto path = root() / "drive_c" / "IMAGES" / file;
    std::filesystem::create_directories(path.parent_path());
    const auto dataEnd = audioOnly ? 0u : static_cast<std::uint32_t>(std::filesystem::file_size(iso) / 2048);
    Header h;
    h.format = kFormatMultiTrack;
    h.discKind = audioOnly ? kDiscAudio : kDiscMixed;
    h.firstTrack = 1;
    h.lastTrack = audioOnly ? 1 : 2;
    h.leadOut = packRedBook(dataEnd + 300);
    TrackTable table{};
    if (!audioOnly) {
        table[0] = {0, dataEnd, static_cast<std::uint8_t>(TrackType::Compressed), 0, {}};
        h.toc[0] = {packRedBook(0), 0x41};
    }
    table[audioOnly ? 0 : 1] = {dataEnd, dataEnd + 300, static_cast<std::uint8_t>(TrackType::Audio), 0, "TRACK.WAV"};
    h.toc[audioOnly ? 0 : 1] = {packRedBook(dataEnd), 0x01};
    auto writer = ContainerWriter::create(path, h, table);
    EXPECT_TRUE(writer) << writer.message();
    if (!writer) return path;
    if (!audioOnly) {
        auto source = ImageFileSource::open(iso);
        EXPECT_TRUE(source) << source.message();
        if (!source) return path;
        EXPECT_TRUE((*writer)->writeDataTrack(0, *source));
    }
    EXPECT_TRUE((*writer)->finish());
    return path;
}

}  // namespace testsupport
