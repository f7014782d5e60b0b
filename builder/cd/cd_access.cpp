/*
 * Reads a CD through one of two system paths, picked per call by IsNt, whose answer is kept once
 * the system gives one. ReadToc and ReadSectors only dispatch to a path, while FindTrackEnd,
 * WaitForDisc and TestDigitalRead probe single sectors through readOne. Every wait goes through
 * the injected Clock, so tests can count the pauses instead of sleeping.
 */
#include "builder/cd/cd_access.h"

#include <thread>
#include <vector>

#include "builder/cd/cd_strings.h"
#include "host/registry/system.h"

namespace builder::cd {

void SystemClock::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::uint32_t sectorSize(ReadMode mode) { return mode == ReadMode::Data ? 2048 : 2352; }

bool CdAccess::IsNt() {
    if (!m_isNt) {
        host::OSVERSIONINFO info;
        if (!host::GetVersionEx(&info)) {
            m_messages.show(*kCdStrings.find(142), kBuilderCaption, host::MB_OK | host::MB_ICONSTOP);
            return false;
        }
        // Any platform id but the Windows 95 family counts as NT.
        m_isNt = info.dwPlatformId != host::VER_PLATFORM_WIN32_WINDOWS;
    }
    return *m_isNt;
}

TocResult CdAccess::ReadToc(char letter, DiscDescription& disc, int* tracksOnDisc) {
    return IsNt() ? readTocNt(letter, disc, tracksOnDisc) : readTocWin95(letter, disc, tracksOnDisc);
}

bool CdAccess::ReadSectors(char letter, std::uint32_t lba, std::uint32_t count, unsigned char* buffer, ReadMode mode) {
    if (count > 65535) return false;
    return IsNt() ? readSectorsNt(letter, lba, count, buffer, mode) : readSectorsWin95(letter, lba, count, buffer, mode);
}

bool CdAccess::readOne(char letter, std::uint32_t lba, ReadMode mode) {
    // Sized for the largest sector so any mode fits; only whether the read succeeds is used.
    unsigned char sector[2352];
    return ReadSectors(letter, lba, 1, sector, mode);
}

std::uint32_t CdAccess::FindTrackEnd(char letter, std::uint32_t start, std::uint32_t end, ReadMode mode) {
    if (readOne(letter, end, mode)) return end;
    std::int64_t low = start;
    if (mode != ReadMode::Audio) {
        // The quick path: data tracks often end in a short unreadable run.
        low = std::int64_t{end} - 71;
        // Probes end-76 to end-72 in turn, and the first failure ends the track just before it:
        // with end 186 and damage from 112, sectors 110 and 111 read, 112 fails and 111 is
        // returned. A failure at end-76 itself, or a sector below 0, falls back to searching the
        // whole track.
        for (std::int64_t s = std::int64_t{end} - 76; s <= std::int64_t{end} - 72; ++s) {
            if (s >= 0 && readOne(letter, static_cast<std::uint32_t>(s), mode)) continue;
            if (s == std::int64_t{end} - 76) {
                low = start;
                break;
            }
            return static_cast<std::uint32_t>(s - 1);
        }
    }
    std::int64_t high = end;
    // Leaves low at the first unreadable sector, so on this path the recorded end is that sector
    // itself: start 187, end 486 and damage from 400 give 400.
    while (low <= high) {
        const std::int64_t mid = (low + high) / 2;
        if (readOne(letter, static_cast<std::uint32_t>(mid), mode)) low = mid + 1;
        else high = mid - 1;
    }
    return static_cast<std::uint32_t>(std::min<std::int64_t>(low, end));
}

namespace {

// Sector 16 of the disc, or of its first data track when sector 16 is audio.
std::uint32_t descriptorSector(const DiscDescription& disc) {
    const std::size_t count = std::min<std::size_t>(disc.trackCount, kMaxTracks);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& t = disc.tracks[i];
        // A track holds sector 16 when it starts at or before it and is either last or followed by
        // a track starting after it; only a data track there gives 16.
        const bool holds16 = t.start <= 16 && (i + 1 == count || disc.tracks[i + 1].start > 16);
        if (holds16 && isDataControl(t.type)) return 16;
    }
    // Otherwise the first data track starting after 16 gives its start plus 16, so a data track at
    // 30000 gives 30016.
    for (std::size_t i = 0; i < count; ++i)
        if (isDataControl(disc.tracks[i].type) && disc.tracks[i].start > 16) return disc.tracks[i].start + 16;
    return 16;
}

}  // namespace

bool CdAccess::WaitForDisc(const DiscDescription& disc) {
    if (disc.discKind == container::kDiscAudio) return true;
    const std::uint32_t sector = descriptorSector(disc);
    if (readOne(disc.letter(), sector, ReadMode::Data)) return true;
    // A failed first read costs up to 60 one-second retries; the 10-second settle follows success
    // and failure alike, so 70 seconds pass when nothing reads.
    for (int retry = 0; retry < 60; ++retry) {
        m_clock.sleep(std::chrono::seconds(1));
        if (readOne(disc.letter(), sector, ReadMode::Data)) {
            m_clock.sleep(std::chrono::seconds(10));  // let the drive settle
            return true;
        }
    }
    m_clock.sleep(std::chrono::seconds(10));
    return false;
}

bool CdAccess::TestDigitalRead(char letter, std::uint32_t lba) {
    if (readOne(letter, lba, ReadMode::Audio)) return true;
    // At most 16 reads, with 15 seconds of pauses between them.
    for (int retry = 0; retry < 15; ++retry) {
        m_clock.sleep(std::chrono::seconds(1));
        if (readOne(letter, lba, ReadMode::Audio)) return true;
    }
    return false;
}

}  // namespace builder::cd
