/*
 * Runs whole buffers through the stream API and locates the audio in RIFF WAVE files.
 * convertBuffer opens a stream, asks it how much output a chunk can produce, and prepares one
 * header over fixed source and destination buffers. It then feeds the input chunk by chunk,
 * advancing only by the bytes the stream consumed. StreamGuard closes the stream on every return
 * path. readWaveFileLayout walks the chunks in order until the "data" chunk follows a parsed "fmt
 * " chunk.
 */
#include "host/audio/convert_buffer.h"

#include <algorithm>
#include <fstream>

#include "host/audio/format_catalog.h"

namespace host::audio {
namespace {

// The chunk size is at least this many bytes, whatever the format's block size.
constexpr DWORD kMinChunk = 65536;

struct StreamGuard {
    HACMSTREAM stream = nullptr;
    ~StreamGuard() {
        if (stream) acmStreamClose(stream);
    }
};

}  // namespace

MMRESULT convertBuffer(const WaveFormat& from, const WaveFormat& to, std::span<const BYTE> input,
                       std::vector<BYTE>* output) {
    // After this, *output is cleared, and on a failed conversion it keeps only the bytes produced
    // before the failing call.
    if (!output) return MMSYSERR_INVALPARAM;
    output->clear();
    StreamGuard guard;
    // Room for at least two source blocks, so every pass takes something.
    const DWORD kChunk = std::max<DWORD>(kMinChunk, 2u * from.blockAlign);
    MMRESULT rc = acmStreamOpen(&guard.stream, from, to, ACM_STREAMOPENF_NONREALTIME);
    if (rc) return rc;
    DWORD dstLength = 0;
    // The source flag asks for the destination size that kChunk source bytes can need, so dst is
    // sized to hold one pass.
    if ((rc = acmStreamSize(guard.stream, kChunk, &dstLength, ACM_STREAMSIZEF_SOURCE))) return rc;
    std::vector<BYTE> src(kChunk), dst(dstLength);
    ACMSTREAMHEADER header;
    header.pbSrc = src.data();
    header.cbSrcLength = kChunk;
    header.pbDst = dst.data();
    header.cbDstLength = dstLength;
    if ((rc = acmStreamPrepareHeader(guard.stream, &header, 0))) return rc;
    std::size_t pos = 0;
    bool ended = false;
    // ended is still false on the first pass, so the length-used field is only read after a
    // conversion has set it. Once the end flag is sent, passes repeat with no input until the
    // stream yields nothing, which drains encoder and resampler delay.
    while (!ended || header.cbDstLengthUsed > 0) {
        const std::size_t n = std::min<std::size_t>(kChunk, input.size() - pos);
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(pos), n, src.begin());
        ended = pos + n == input.size();
        header.cbSrcLength = static_cast<DWORD>(n);
        rc = acmStreamConvert(guard.stream, &header, ended ? ACM_STREAMCONVERTF_END : 0);
        if (rc) break;
        // Only consumed bytes advance pos; an unconsumed tail is copied again at the front of the
        // next chunk.
        pos += header.cbSrcLengthUsed;
        output->insert(output->end(), dst.begin(), dst.begin() + header.cbDstLengthUsed);
        if (ended && header.cbSrcLengthUsed < n) break;  // a tail the codec cannot take
    }
    // The header gets back the source length it was prepared with before it is unprepared. The
    // unprepare result is not checked, so rc still reports the conversion.
    header.cbSrcLength = kChunk;
    acmStreamUnprepareHeader(guard.stream, &header, 0);
    return rc;
}

std::optional<WaveFileLayout> readWaveFileLayout(const std::filesystem::path& path,
                                                 std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<WaveFileLayout> {
        if (error) *error = path.string() + ": " + why;
        return std::nullopt;
    };
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("cannot open the file");
    file.seekg(0, std::ios::end);
    // The file size bounds the chunk walk, so a chunk header claiming more than the file holds
    // cannot send reads past the end.
    const std::uint64_t size = static_cast<std::uint64_t>(file.tellg());
    file.seekg(0);
    BYTE riff[12];
    if (!file.read(reinterpret_cast<char*>(riff), 12) || !std::equal(riff, riff + 4, "RIFF") ||
        !std::equal(riff + 8, riff + 12, "WAVE"))
        return fail("not a RIFF WAVE file");
    std::optional<WaveFormat> format;
    for (std::uint64_t at = 12; at + 8 <= size;) {
        BYTE chunk[8];
        file.seekg(static_cast<std::streamoff>(at));
        if (!file.read(reinterpret_cast<char*>(chunk), 8)) break;
        const DWORD length = loadLe32(chunk + 4);
        const std::uint64_t body = at + 8;
        if (std::equal(chunk, chunk + 4, "fmt ")) {
            if (length < 16 || length > 4096) return fail("\"fmt \" chunk of " + std::to_string(length) + " bytes");
            // The buffer is at least 18 bytes and zero-filled, so a 16-byte chunk reads as extra
            // size 0.
            std::vector<BYTE> bytes(std::max<DWORD>(length, 18), 0);
            if (!file.read(reinterpret_cast<char*>(bytes.data()), length)) return fail("short \"fmt \" chunk");
            // For PCM the extra-size field is overwritten with 0 whatever the file stores.
            if (length < 18 || loadLe16(bytes.data()) == WAVE_FORMAT_PCM) storeLe16(bytes.data() + 16, 0);
            format = parseWaveFormat(bytes);
            if (!format) return fail("\"fmt \" chunk shorter than its extra size");
        } else if (std::equal(chunk, chunk + 4, "data")) {
            if (!format) return fail("\"data\" chunk before the \"fmt \" chunk");
            // body is at most size, because the loop requires 8 header bytes to be present. A
            // truncated file therefore yields the bytes it really has.
            const std::uint64_t held = std::min<std::uint64_t>(length, size - body);
            return WaveFileLayout{*format, body, static_cast<std::uint32_t>(held)};
        }
        // Example: a 17-byte chunk at 12 is followed by the next chunk header at 12 + 8 + 17 + 1 =
        // 38.
        at = body + length + (length & 1);  // RIFF pads odd chunks
    }
    return fail(format ? "no \"data\" chunk" : "no \"fmt \" chunk");
}

}  // namespace host::audio
