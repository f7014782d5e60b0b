#pragma once
// CAudioSectorReader: hands out the raw CD-DA bytes of a track (2352 per
// sector, read one sector at a time through the builder's CD access) in
// pieces of any length. Past the track's end, and after an unreadable sector
// when the person is not asked, it hands out digital silence, so every piece
// is delivered whole.

#include <array>
#include <cstddef>
#include <cstdint>

#include "builder/cd/cd_access.h"
#include "host/win/message_box.h"

namespace builder::audio {

class CAudioSectorReader {
public:
    static constexpr std::size_t kSectorBytes = 2352;

    // Reads sectors start <= s < end of drive `letter`. With `askOnReadError`
    // an unreadable sector asks message 120 (Retry / Cancel) through the
    // access's message port; without it the track ends at that sector.
    CAudioSectorReader(cd::CdAccess& access, char letter, std::uint32_t start, std::uint32_t end,
                       bool askOnReadError);

    // Fills `destination` with `length` bytes: the track's audio, then
    // silence once the track has ended. False only when the person chose
    // Cancel on a read error; the destination's rest is then undefined.
    bool read(unsigned char* destination, std::size_t length);

    // LBA of the next sector to read.
    std::uint32_t currentSector() const { return m_current; }
    // One past the last sector; moves to the bad sector when the track ends early.
    std::uint32_t endSector() const { return m_end; }
    // Every sector delivered, including the rest of the last one loaded.
    bool atEnd() const { return m_current >= m_end && m_index >= kSectorBytes; }

private:
    // Loads m_current into the buffer; false when the person cancelled.
    bool loadSector();

    cd::CdAccess& m_access;
    char m_letter;
    std::uint32_t m_current;
    std::uint32_t m_end;
    bool m_ask;
    std::array<unsigned char, kSectorBytes> m_buffer{};
    std::size_t m_index = kSectorBytes;
};

}  // namespace builder::audio
