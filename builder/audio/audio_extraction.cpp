// Digital extraction: CAudioConverter::ExtractTrack.
#include "builder/audio/audio_extraction.h"

#include <algorithm>
#include <thread>

#include "builder/audio/audio_converter.h"
#include "builder/audio/audio_sector_reader.h"

namespace builder::audio {

bool CAudioConverter::ExtractTrack(cd::CdAccess& access, char letter, const WaveFormat& format,
                                   const std::filesystem::path& target, std::uint32_t start,
                                   std::uint32_t end, bool askOnReadError, const std::string& shownPath) {
    m_stop = m_pause = false;
    const std::string shown = shownPath.empty() ? target.string() : shownPath;
    AudioConversionStream stream(m_messages, m_caption);
    WavFileWriter wav;
    if (!openOutput(stream, wav, format, target, shown)) return false;
    if (!wav.writeHeader(format)) {
        showError(136, shown);
        return false;
    }
    m_bytesWritten += wav.headerLength();
    const ConvertedSink write = [&](std::span<const BYTE> bytes) {
        if (!wav.append(bytes)) {
            showError(136, shown);
            return false;
        }
        m_bytesWritten += bytes.size();
        return true;
    };
    if (!extractChunks(access, letter, start, end, askOnReadError, stream, write)) return false;
    // The stream may still hold audio (resampler and encoder delay); it belongs to the track.
    if (!stream.finish(write)) return false;
    if (!wav.complete()) {
        showError(136, shown);
        return false;
    }
    return true;
}

bool CAudioConverter::extractChunks(cd::CdAccess& access, char letter, std::uint32_t start,
                                    std::uint32_t end, bool askOnReadError,
                                    AudioConversionStream& stream, const ConvertedSink& write) {
    if (start >= end) return true;
    CAudioSectorReader reader(access, letter, start, end, askOnReadError);
    std::uint32_t counted = start;
    std::uint64_t delivered = 0;  // source bytes handed to the stream
    for (;;) {
        if (m_pump) m_pump();
        if (m_stop) return true;
        if (m_pause) {
            // Waiting beats spinning: the pump is all that can clear the flag.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (!reader.read(stream.sourceBuffer(), stream.sourceLength())) {
            m_stop = true;  // Cancel on the read-error question: keep what was read.
        } else {
            m_sectorsRead += reader.currentSector() - counted;
            counted = reader.currentSector();
            DWORD length = stream.sourceLength();
            if (reader.atEnd()) {
                // The track's audio (up to the end sector, which an unreadable
                // sector may have moved) is completed with silence to whole
                // 32768-byte chunks. A codec's chunk is longer (whole blocks
                // of the target): the rest of it would only add silent blocks.
                const std::uint64_t audio = std::uint64_t{reader.endSector() - start} * CAudioSectorReader::kSectorBytes;
                const std::uint64_t chunk = AudioConversionStream::kChunkSourceBytes;
                const std::uint64_t padded = (audio + chunk - 1) / chunk * chunk;
                length = static_cast<DWORD>(std::min<std::uint64_t>(length, padded > delivered ? padded - delivered : 0));
            }
            delivered += length;
            if (length > 0 && !stream.convert(length, write)) return false;
        }
        if (reader.atEnd()) return true;
    }
}

}  // namespace builder::audio

namespace builder::audio {

std::optional<std::uint32_t> firstAudioTrackStart(const cd::DiscDescription& disc) {
    const std::size_t count = std::min<std::size_t>(disc.trackCount, disc.tracks.size());
    for (std::size_t i = 0; i < count; ++i)
        if (!cd::isDataControl(disc.tracks[i].type)) return disc.tracks[i].start;
    return std::nullopt;
}

bool TestDigitalCapability(cd::CdAccess& access, const cd::DiscDescription& disc, DigitalTestBoxPort& box) {
    const auto start = firstAudioTrackStart(disc);
    if (!start) return true;
    box.open(kDigitalTestText);
    const bool readable = access.TestDigitalRead(disc.letter(), *start);
    box.close();
    return readable;
}

}  // namespace builder::audio
