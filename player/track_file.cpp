/*
 * Reads a WAV track. open checks the RIFF/WAVE header and calls readFormat, which walks the chunks
 * to "fmt " and parses it. findData walks again from the first chunk to "data" and records where
 * the audio starts and how long it is. read and skipFromDataStart keep a remaining count, so reads
 * stop at the data chunk's end. The object owns its FILE handle; the destructor closes it, which
 * also covers every failed open.
 */
#include "player/track_file.h"

#include <array>
#include <optional>
#include <cstring>
#include <vector>

namespace player {

namespace {

using host::BYTE;
using host::DWORD;
using host::audio::loadLe16;
using host::audio::loadLe32;

constexpr std::uint64_t kFormOffset = 12;  // first chunk after "RIFF", size, "WAVE"

// A partial read counts as a failure.
bool readExact(std::FILE* f, void* out, std::size_t n) { return std::fread(out, 1, n, f) == n; }

}  // namespace

TrackFile::~TrackFile() {
    if (m_file) std::fclose(m_file);
}

std::unique_ptr<TrackFile> TrackFile::open(const std::filesystem::path& path) {
    // new is used because the constructor is private. Each early return destroys the object and so
    // closes the file.
    std::unique_ptr<TrackFile> track(new TrackFile);
    track->m_file = std::fopen(path.c_str(), "rb");
    if (!track->m_file) return nullptr;
    std::array<BYTE, 12> riff{};
    if (!readExact(track->m_file, riff.data(), riff.size())) return nullptr;
    if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return nullptr;
    // The RIFF size counts the bytes after the size field, so the form ends 8 bytes further on.
    track->m_riffEnd = 8 + std::uint64_t{loadLe32(riff.data() + 4)};
    if (!track->readFormat(static_cast<std::uint32_t>(std::min<std::uint64_t>(track->m_riffEnd, 0xFFFFFFFFu))))
        return nullptr;
    return track;
}

// Walks the chunks of the RIFF form from its first one; returns the size of
// the chunk `id` with the reader at its data, or nothing.
static std::optional<DWORD> findChunk(std::FILE* f, std::uint64_t from, std::uint64_t end, const char* id) {
    std::uint64_t at = from;
    // The walk stops once a full 8-byte chunk header no longer fits before the end.
    while (at + 8 <= end) {
        std::array<BYTE, 8> header{};
        if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0 || !readExact(f, header.data(), 8)) return std::nullopt;
        const DWORD size = loadLe32(header.data() + 4);
        if (std::memcmp(header.data(), id, 4) == 0) return size;
        // For example, a chunk of size 9 moves the walk on by 8 + 9 + 1 = 18 bytes.
        at += 8 + std::uint64_t{size} + (size & 1);  // chunks are padded to even sizes
    }
    return std::nullopt;
}

bool TrackFile::readFormat(std::uint32_t riffEnd) {
    auto size = findChunk(m_file, kFormOffset, riffEnd, "fmt ");
    if (!size || *size < 16) return false;
    std::array<BYTE, 16> fixed{};
    if (!readExact(m_file, fixed.data(), fixed.size())) return false;
    m_format.formatTag = loadLe16(&fixed[0]);
    m_format.channels = loadLe16(&fixed[2]);
    m_format.samplesPerSec = loadLe32(&fixed[4]);
    m_format.avgBytesPerSec = loadLe32(&fixed[8]);
    m_format.blockAlign = loadLe16(&fixed[12]);
    m_format.bitsPerSample = loadLe16(&fixed[14]);
    m_format.extra.clear();
    // PCM has no extra size; a 16-byte chunk of another format has none either.
    if (m_format.formatTag == host::audio::WAVE_FORMAT_PCM || *size < 18) return true;
    std::array<BYTE, 2> extraSize{};
    if (!readExact(m_file, extraSize.data(), 2)) return false;
    const DWORD extra = loadLe16(extraSize.data());
    // The extra bytes must fit in the chunk after its first 18 bytes. For example, a 20-byte chunk
    // allows 2 extra bytes but not 4.
    if (18 + extra > *size) return false;
    m_format.extra.resize(extra);
    return extra == 0 || readExact(m_file, m_format.extra.data(), extra);
}

bool TrackFile::findData() {
    auto size = findChunk(m_file, kFormOffset, m_riffEnd, "data");
    if (!size) return false;
    // findChunk leaves the reader just past the data chunk's header, so the current position is
    // the start of the audio data.
    m_dataStart = static_cast<std::uint64_t>(std::ftell(m_file));
    m_dataSize = *size;
    m_remaining = *size;
    return true;
}

long TrackFile::read(BYTE* out, DWORD bytes) {
    const DWORD n = std::min(bytes, m_remaining);
    const std::size_t got = std::fread(out, 1, n, m_file);
    // A short count with no error is end of file, not a failure.
    if (got < n && std::ferror(m_file)) return -1;
    m_remaining -= static_cast<DWORD>(got);
    // Zeroing the remaining count makes later reads return 0, which ends the converter's input.
    if (got < n) m_remaining = 0;  // the file ends before its data chunk says
    return static_cast<long>(got);
}

bool TrackFile::skipFromDataStart(DWORD offset) {
    if (std::fseek(m_file, static_cast<long>(m_dataStart + offset), SEEK_SET) != 0) return false;
    // The offset is taken off the current remaining count. For example, 1000 remaining with an
    // offset of 3250 leaves 0.
    m_remaining = offset >= m_remaining ? 0 : m_remaining - offset;
    return true;
}

}  // namespace player
