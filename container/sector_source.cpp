/*
 * Opens a plain image file and reads whole sectors from it at byte offset lba × sectorBytes. open
 * records the file size once, and readSectors turns a short or failed read into a smaller sector
 * count.
 */
#include "container/sector_source.h"

namespace container {

Result<ImageFileSource> ImageFileSource::open(const std::filesystem::path& path) {
    ImageFileSource source;
    if (!source.m_file.openRead(path))
        return Status::failure("cannot open " + path.string() + ": " + File::errorText());
    const long long size = source.m_file.size();
    if (size < 0) return Status::failure("cannot read the size of " + path.string() + ": " + File::errorText());
    source.m_size = static_cast<std::uint64_t>(size);
    return source;
}

std::uint32_t ImageFileSource::readSectors(std::uint32_t lba, std::uint32_t count, std::uint32_t sectorBytes,
                                           std::uint8_t* out) {
    const std::uint64_t offset = static_cast<std::uint64_t>(lba) * sectorBytes;
    const long long got = m_file.readSomeAt(offset, out, static_cast<std::size_t>(count) * sectorBytes);
    if (got < 0) return 0;
    // A partial last sector is not counted: 5000 bytes read with 2048-byte sectors returns 2, and
    // a failed read returns 0.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(got) / sectorBytes);
}

}  // namespace container
