#pragma once
// Where the writer takes a data track's sectors from. The build engine
// implements it over a CD drive; `twk create` and tests use ImageFileSource.

#include <cstdint>
#include <filesystem>
#include <string>

#include "container/file_io.h"
#include "container/result.h"

namespace container {

class SectorSource {
public:
    virtual ~SectorSource() = default;
    // Reads `count` sectors of `sectorBytes` each, starting at `lba`, into
    // `out` (count × sectorBytes bytes). Returns how many sectors from the
    // start were read; fewer than count means the sector after them could not
    // be read and the track is taken to end there.
    virtual std::uint32_t readSectors(std::uint32_t lba, std::uint32_t count, std::uint32_t sectorBytes,
                                      std::uint8_t* out) = 0;
};

// A plain image file: sector s lies at s × sectorBytes. Reads past the end of
// the file return fewer sectors.
class ImageFileSource : public SectorSource {
public:
    // Opens the image; the message names the file when it cannot.
    static Result<ImageFileSource> open(const std::filesystem::path& path);
    // Whole sectors of `sectorBytes` the file holds.
    std::uint64_t sectorCount(std::uint32_t sectorBytes) const { return m_size / sectorBytes; }

    std::uint32_t readSectors(std::uint32_t lba, std::uint32_t count, std::uint32_t sectorBytes,
                              std::uint8_t* out) override;

private:
    File m_file;
    std::uint64_t m_size = 0;
};

}  // namespace container
