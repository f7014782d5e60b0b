/*
 * Answers the builder's CD information and sector-read requests from a source drive. Each request
 * is decoded and checked against the caller's output capacity, then served by a drive that drive()
 * opens on first use for its letter and keeps until the letter's raw target changes, all under one
 * mutex. Disc information comes from the drive's table of contents, with a CD-Extra disc reshaped
 * so that only its data session shows. Every failure comes back as a status with empty output.
 */
#include "common/cd_requests.h"

#include <array>
#include <cstring>

#include "common/driver_requests.h"
#include "host/drives/drives.h"

namespace common {

namespace {

using host::DWORD;

using common::bytesOf;

CdAnswer failed(host::LONG status) { return CdAnswer{status, {}}; }

// The track that opens the last session when the disc is CD-Extra shaped:
// every earlier track audio, it a data track in a later session.
const host::cd::TocTrack* cdExtraDataTrack(const host::cd::Toc& toc) {
    // A CD-Extra shape needs at least one audio track before the data track, and at least two
    // sessions.
    if (toc.tracks.size() < 2 || toc.sessionCount() < 2) return nullptr;
    const auto& last = toc.tracks.back();
    // The data track must open a session of its own, not share one with the track just before it.
    if (!last.isData() || last.session == toc.tracks[toc.tracks.size() - 2].session) return nullptr;
    for (std::size_t i = 0; i + 1 < toc.tracks.size(); ++i)
        if (toc.tracks[i].isData()) return nullptr;
    return &last;
}

common::DiscInfo discInfoOf(const host::cd::Toc& toc) {
    common::DiscInfo info{toc.firstTrack, toc.lastTrack, common::lbaToMsf(toc.leadOutLba), toc.lastSessionStart};
    if (const auto* data = cdExtraDataTrack(toc)) {
        info.firstTrack = data->number;
        // Last track one less than the data track's number, so the audio tracks before it drop out
        // of the range reported.
        info.lastTrack = static_cast<std::uint8_t>(data->number - 1);
        // The lead-out field carries a length, not an address: a lead-out at LBA 300000 with the
        // data track starting at 250000 gives the MSF of 50000.
        info.leadOut = common::lbaToMsf(static_cast<long>(toc.leadOutLba - data->startLba));
        info.lastSessionStart = data->startLba;
    }
    return info;
}

}  // namespace

std::shared_ptr<host::cd::CdDrive> CdRequests::drive(DWORD number, host::LONG* error) {
    // Drive numbers map straight onto letters, 0 being A and 25 being Z.
    if (number >= 26) return *error = host::ERROR_INVALID_DRIVE, nullptr;
    const char letter = static_cast<char>('A' + number);
    auto target = host::Drives::rawTarget(letter);
    if (!target) return *error = host::ERROR_INVALID_DRIVE, nullptr;
    std::lock_guard lock(m_mutex);
    auto& slot = m_drives[letter];
    // Reopen when the letter now maps to another raw target or an earlier open failed; a failed
    // open leaves a null drive in the slot, so the next request tries again.
    if (slot.first != target->string() || !slot.second) {
        std::string why;
        slot = {target->string(), std::shared_ptr<host::cd::CdDrive>(host::cd::CdDrive::open(*target, &why))};
        if (!slot.second) return *error = host::ERROR_NOT_READY, nullptr;
    }
    return slot.second;
}

CdAnswer CdRequests::cdInfo(const std::string& input, DWORD capacity) {
    if (input.size() < common::kCdRequestSize) return failed(host::ERROR_INVALID_PARAMETER);
    auto request = common::decodeCdInfoRequest(bytesOf(input.substr(0, common::kCdRequestSize)));
    if (!request) return failed(host::ERROR_INVALID_PARAMETER);
    const bool disc = request->function == common::CD_INFO_DISC;
    const DWORD blockSize = disc ? common::kDiscInfoSize : common::kTrackInfoSize;
    const std::size_t carried = input.size() - common::kCdRequestSize;
    // A carried block must be exactly the answer block's size; only a disc request may carry
    // nothing, and then a zeroed block is filled.
    if (capacity < blockSize || (carried != blockSize && !(disc && carried == 0)))
        return failed(host::ERROR_INVALID_PARAMETER);
    host::LONG error = host::ERROR_SUCCESS;
    auto source = drive(request->drive, &error);
    if (!source) return failed(error);
    host::cd::Toc toc;
    if (host::LONG rc = source->readToc(&toc); rc != host::ERROR_SUCCESS) return failed(rc);
    // The answer starts from the carried bytes, so what the caller put in the block stays wherever
    // the encoder does not write.
    std::string block = carried ? input.substr(common::kCdRequestSize) : std::string(blockSize, '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(block.data());
    if (disc) {
        common::encodeDiscInfo(discInfoOf(toc), std::span<std::uint8_t, 24>(b, 24));
        return CdAnswer{host::ERROR_SUCCESS, block};
    }
    // The requested track number is read from the carried block, which a track request always has.
    const DWORD number = common::trackInfoRequestedTrack(std::span<const std::uint8_t, 16>(b, 16));
    for (const auto& t : toc.tracks) {
        if (t.number != number) continue;
        // Control goes in the high nibble and ADR in the low one: control 4 with ADR 1 gives 0x41.
        common::encodeTrackInfo({common::lbaToMsf(t.startLba), static_cast<std::uint8_t>(t.control << 4 | t.adr)},
                                std::span<std::uint8_t, 16>(b, 16));
        return CdAnswer{host::ERROR_SUCCESS, block};
    }
    return failed(host::ERROR_INVALID_PARAMETER);
}

CdAnswer CdRequests::readSector(const std::string& input, DWORD capacity) {
    auto request = common::decodeReadSector(bytesOf(input));
    // An audio read must ask for the full 2352-byte raw sector.
    if (!request || capacity < request->sectorSize || (request->audio && request->sectorSize != 2352))
        return failed(host::ERROR_INVALID_PARAMETER);
    host::LONG error = host::ERROR_SUCCESS;
    auto source = drive(request->drive, &error);
    if (!source) return failed(error);
    std::string sector(request->sectorSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sector.data());
    // A 2048-byte sector is read cooked; any other size is read raw, as CDDA for audio and as XA
    // Form 2 otherwise.
    host::LONG rc = request->sectorSize == 2048 ? source->readCooked(request->sector, out)
                    : source->readRaw(request->sector,
                                      request->audio ? host::cd::RawMode::Cdda : host::cd::RawMode::XaForm2, out);
    if (rc != host::ERROR_SUCCESS) return failed(rc);
    return CdAnswer{host::ERROR_SUCCESS, std::move(sector)};
}

}  // namespace common
