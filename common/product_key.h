#pragma once
// The product key every program and the drive service share, its values, and
// the text layouts of the catalogue and the drive assignments.
//
//   ContainerFiles   one field per assignment slot 0..N-1, each followed by ';'
//   ContainerIndex   catalogue paths joined by ';' (upper case when the mount
//                    manager writes it); empty fields are skipped on reading
//   Default Mounts   one character per ContainerIndex entry: its default drive
//                    letter or a blank
//
// Access follows the product's rule: the key is opened per operation and
// closed at once; a missing key or value reads as empty or 0.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/driver_requests.h"
#include "host/registry/registry.h"

namespace common {

inline constexpr std::string_view kProductKey = "Software\\Brannock\\Solvane";
inline constexpr std::string_view kMiniportServiceKey = "SYSTEM\\CurrentControlSet\\Services\\tarnwickmp";

inline constexpr std::string_view kContainerIndex = "ContainerIndex";
inline constexpr std::string_view kDefaultMounts = "Default Mounts";
inline constexpr std::string_view kContainerFiles = "ContainerFiles";
inline constexpr std::string_view kNumberofCDROMs = "NumberofCDROMs";
inline constexpr std::string_view kNeedReboot = "NeedReboot";
inline constexpr std::string_view kWatchedShares = "WatchedShares";

// The host root lock (host::RootLock) every program holds across a
// read-modify-write of ContainerIndex, Default Mounts or ContainerFiles,
// together with the rescans that make the drives follow the change, so that
// no interleaving of programs loses an update or leaves a drive serving what
// the registry no longer names.
inline constexpr std::string_view kProductKeyLock = "product-key";

using SlotTable = std::array<std::string, kSlotCount>;

// ContainerFiles text for slots 0..count-1 (count clamped to 0..24).
std::string formatContainerFiles(const SlotTable& slots, int count);
// Slot table from ContainerFiles text: a field shorter than 2 characters is
// empty; fields past slot 23 are ignored.
SlotTable parseContainerFiles(std::string_view text);

struct CatalogueEntry {
    std::string path;
    char defaultLetter = 0;  // 'A'..'Z', or 0 for none
};
// ContainerIndex and Default Mounts for a catalogue, both in upper case.
// A path holding ';' cannot be stored: false and `badPath` names it.
bool formatCatalogue(const std::vector<CatalogueEntry>& entries, std::string* index, std::string* defaults,
                     std::string* badPath = nullptr);
// Entries from the two values: each non-empty ContainerIndex field in order,
// with the Default Mounts character at the same entry position (a blank, a
// non-letter or a missing position means no default).
std::vector<CatalogueEntry> parseCatalogue(std::string_view index, std::string_view defaults);
// Paths of a ';'-separated list with empty fields skipped (WatchedShares too).
std::vector<std::string> splitPathList(std::string_view text);

// Reads of the product key under HKEY_LOCAL_MACHINE; missing key or value:
// empty / 0.
std::string readProductString(std::string_view name);
host::DWORD readProductDword(std::string_view name);
// Writes to an existing product key (the mount manager never creates it);
// false when the key cannot be opened or the write fails, with the
// registry's error code in *error when given.
bool writeProductString(std::string_view name, std::string_view text, host::LONG* error = nullptr);
bool writeProductDword(std::string_view name, host::DWORD value, host::LONG* error = nullptr);

// The image builder's DWORD values with their defaults: read, and when
// missing (or not a DWORD) create the key and write the value with the
// default first, then use the default. The first form takes the default from
// the builder's table (0 for a name without one) and reads 0 when even the
// key cannot be created; the second names the default and gives nothing then.
std::optional<host::DWORD> builderDefault(std::string_view name);
host::DWORD readBuilderDword(std::string_view name);
std::optional<host::DWORD> readBuilderDword(std::string_view name, host::DWORD defaultValue);

}  // namespace common
