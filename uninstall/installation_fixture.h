/*
 * Builds, in its constructor, what an installed product leaves: a product key with two drives, one
 * filled slot and a catalogue of three container paths, the files on disc, and one drive entry
 * subkey. The lists removed and kept name what a full uninstall must delete and what it must
 * leave, and tests compare the disc against them afterwards. The multi-track container's track
 * table names its own WAV tracks and also files outside the folder, files of another container and
 * files that are not WAVE data, all of which belong in kept.
 */
#pragma once
// Test fixture: what an installation leaves behind for the uninstaller.

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "container/format.h"
#include "common/drive_discovery.h"
#include "common/product_key.h"
#include "host/registry/registry.h"
#include "tests/test_support.h"

namespace uninstall::testing {

using host::RegKey;

// A product set up as an installation leaves it: three catalogued containers
// (one multi-track with two WAV files and an icon), drives 2, entries for 95.
struct Installation {
    // Scratch subfolder. victim.wav is written one level up, in its parent, so a track name
    // starting with ../ reaches outside the folder.
    std::filesystem::path folder = testsupport::scratch() / "images";
    std::vector<std::filesystem::path> removed, kept;

    Installation() {
        RegKey product = RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey);
        product.setDword(common::kNumberofCDROMs, 2);
        product.setString(common::kContainerFiles, folder.string() + "/ONE.TWK;");
        // MISSING.TWK is catalogued but never written, so the catalogue names a container that
        // does not exist.
        product.setString(common::kContainerIndex,
                          (folder / "ONE.TWK").string() + ";" + (folder / "multi.twk").string() + ";" +
                              (folder / "MISSING.TWK").string());
        testsupport::writeFile(folder / "ONE.TWK", "single");
        testsupport::writeFile(folder / "ONE.ico", "icon");
        writeMultiTrack(folder / "multi.twk");
        testsupport::writeFile(folder / "MULTI_2.WAV", wave());
        // Lower case on disc while the track table says MULTI_3.WAV, yet it is in removed, so the
        // name match ignores case.
        testsupport::writeFile(folder / "multi_3.wav", wave());
        // Files the track table names that are no audio track of this container.
        testsupport::writeFile(folder / "VICTIM.DOC", "a letter");
        // Text rather than WAVE data, so it must be kept.
        testsupport::writeFile(folder / "MULTI_6.WAV", "not a WAVE file");
        // Valid WAVE data, but under the name of another container.
        testsupport::writeFile(folder / "OTHER_7.WAV", wave());
        testsupport::writeFile(folder / "multi.ico", "icon");
        testsupport::writeFile(folder.parent_path() / "victim.wav", "not ours");
        testsupport::writeFile(folder / "OTHER.TWK", "not catalogued");
        removed = {folder / "ONE.TWK", folder / "ONE.ico", folder / "multi.twk", folder / "MULTI_2.WAV",
                   folder / "multi_3.wav", folder / "multi.ico"};
        kept = {folder.parent_path() / "victim.wav", folder / "OTHER.TWK", folder / "VICTIM.DOC",
                folder / "MULTI_6.WAV", folder / "OTHER_7.WAV"};
        RegKey::create(host::HKEY_LOCAL_MACHINE, std::string(common::kDriveEntriesKey) + "\\ROOT&ADAPTER&000000");
    }

    // A WAVE file of one stereo 16-bit sample at 44.1 kHz.
    static std::string wave() {
        std::string w = "RIFF";
        auto u32 = [&w](std::uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<char>(v >> (8 * i))); };
        auto u16 = [&w](std::uint16_t v) { w.push_back(static_cast<char>(v)); w.push_back(static_cast<char>(v >> 8)); };
        // The RIFF size counts what follows it: 4 for WAVE, 8 + 16 for the fmt chunk and 8 + 4 for
        // the data chunk, 40 in all.
        u32(40);
        w += "WAVEfmt ";
        u32(16);
        // PCM format 1, 2 channels, 44100 Hz, 44100 × 4 = 176400 bytes a second, 4-byte blocks, 16
        // bits.
        u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
        w += "data";
        // One frame: 2 channels of 2 bytes each.
        u32(4);
        w.append(4, '\0');
        return w;
    }

    static void writeMultiTrack(const std::filesystem::path& path) {
        container::Header header;
        header.format = container::kFormatMultiTrack;
        std::array<std::uint8_t, container::kHeaderBytes> head{};
        container::encodeHeader(header, head);
        container::TrackTable table{};
        auto audio = [](std::uint32_t end, const char* name) {
            container::TrackEntry e;
            e.end = end;
            e.type = 2;
            e.name = name;
            return e;
        };
        // Entry 0 has type 1, not the type 2 that the other entries carry.
        table[0].end = 100;
        table[0].type = 1;
        table[1] = audio(200, "MULTI_2.WAV");
        table[2] = audio(300, "MULTI_3.WAV");  // on disc in lower case
        table[3] = audio(400, "../victim.wav");
        table[4] = audio(500, "VICTIM.DOC");
        table[5] = audio(600, "MULTI_6.WAV");
        table[6] = audio(700, "OTHER_7.WAV");
        std::array<std::uint8_t, container::kTrackTableBytes> bytes{};
        container::encodeTrackTable(table, bytes);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), head.size());
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

}  // namespace uninstall::testing
