/*
 * Streams a track's raw audio sector by sector: read() copies from the one-sector buffer, calls
 * loadSector when it is used up, and pads with zeros once m_current reaches m_end. m_index starts
 * at the sector size, so the first read() loads a sector before copying.
 */
#include "builder/audio/audio_sector_reader.h"

#include <algorithm>
#include <cstring>

#include "builder/audio/audio_strings.h"

namespace builder::audio {

CAudioSectorReader::CAudioSectorReader(cd::CdAccess& access, char letter, std::uint32_t start,
                                       std::uint32_t end, bool askOnReadError)
    : m_access(access), m_letter(letter), m_current(start), m_end(end), m_ask(askOnReadError) {}

bool CAudioSectorReader::loadSector() {
    for (;;) {
        if (m_access.ReadSectors(m_letter, m_current, 1, m_buffer.data(), cd::ReadMode::Audio)) {
            ++m_current;
            m_index = 0;
            return true;
        }
        // Moving the end here makes the next pass of read() find m_current >= m_end and fill the
        // rest with silence. The unread buffer is never used, because m_index is still at the
        // sector size.
        if (!m_ask) {
            // The track ends at the sector that cannot be read.
            m_end = m_current;
            return true;
        }
        const int answer = m_access.messages().show(kAudioStrings.format(120, {m_letter}), kBuilderCaption,
                                                    host::MB_RETRYCANCEL | host::MB_ICONSTOP);
        // Retry goes round the loop and reads the same sector again; any other answer cancels the
        // whole read.
        if (answer != host::IDRETRY) return false;
    }
}

bool CAudioSectorReader::read(unsigned char* destination, std::size_t length) {
    while (length > 0) {
        if (m_index < kSectorBytes) {
            const std::size_t n = std::min(length, kSectorBytes - m_index);
            std::memcpy(destination, m_buffer.data() + m_index, n);
            m_index += n;
            destination += n;
            length -= n;
            continue;
        }
        // Silence is written only once the buffer is used up, so the last sector's bytes always
        // come out before the zeros.
        if (m_current >= m_end) {
            std::memset(destination, 0, length);
            return true;
        }
        if (!loadSector()) return false;
    }
    return true;
}

}  // namespace builder::audio
