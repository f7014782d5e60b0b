/*
 * Writes WAV files as a header of 58 bytes plus the format's extra bytes, followed by raw audio.
 * wavHeader builds the header for any data length. WavFileWriter uses it twice: first through
 * writeHeader with a zero length, then through complete with the length that append has counted,
 * overwriting the start of the file in place. The calls must go create, writeHeader, any number of
 * appends, then complete. writeHeader, append and complete return false when no file is open.
 */
#include "builder/audio/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace builder::audio {
namespace {

// Copies only the four tag characters, leaving out the string's terminator.
void appendTag(std::vector<BYTE>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(tag[i]));
}

}  // namespace

std::size_t wavHeaderLength(const WaveFormat& format) { return 58 + format.extra.size(); }

std::vector<BYTE> wavHeader(const WaveFormat& format, DWORD dataLength) {
    using host::audio::appendLe32;
    // The RIFF size leaves out its own first 8 bytes: for PCM with 1000 data bytes it is 58 + 1000
    // - 8 = 1050. append keeps header plus data within 32 bits, so the sum does not wrap.
    const DWORD header = static_cast<DWORD>(wavHeaderLength(format));
    std::vector<BYTE> out;
    out.reserve(header);
    appendTag(out, "RIFF");
    appendLe32(out, header + dataLength - 8);
    appendTag(out, "WAVE");
    appendTag(out, "fmt ");
    appendLe32(out, static_cast<DWORD>(format.byteSize()));
    host::audio::appendWaveFormat(format, out);
    appendTag(out, "fact");
    appendLe32(out, 4);
    appendLe32(out, 0);
    appendTag(out, "data");
    appendLe32(out, dataLength);
    return out;
}

WavFileWriter::~WavFileWriter() { close(); }

bool WavFileWriter::create(const std::filesystem::path& path) {
    // Closing first keeps a repeated create from leaving the earlier descriptor open.
    close();
    m_path = path;
    m_dataLength = 0;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

bool WavFileWriter::writeAll(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        // An interrupted write is retried, and a partial one continues from where it stopped. A
        // zero-byte write counts as a failure, so the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WavFileWriter::writeHeader(const WaveFormat& format) {
    if (m_fd < 0) return false;
    m_format = format;
    m_header = wavHeaderLength(format);
    m_dataLength = 0;
    const std::vector<BYTE> header = wavHeader(format, 0);
    // Seeking to 0 puts the header at the start even when this is called again after audio was
    // written.
    return ::lseek(m_fd, 0, SEEK_SET) == 0 && writeAll(header.data(), header.size());
}

bool WavFileWriter::append(std::span<const BYTE> bytes) {
    if (m_fd < 0) return false;
    // Keeps header plus data within 0xFFFFFFFF so that both length fields fit. With the 58-byte
    // PCM header and no audio yet, one append may take at most 4294967237 bytes.
    if (bytes.size() > 0xFFFFFFFFull - m_header - m_dataLength) {
        errno = EFBIG;
        return false;
    }
    if (!writeAll(bytes.data(), bytes.size())) return false;
    m_dataLength += static_cast<DWORD>(bytes.size());
    return true;
}

bool WavFileWriter::complete() {
    if (m_fd < 0) return false;
    const std::vector<BYTE> header = wavHeader(m_format, m_dataLength);
    // pwrite leaves the file offset at the end, so appends after complete still land after the
    // audio.
    return ::pwrite(m_fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
}

void WavFileWriter::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

}  // namespace builder::audio
