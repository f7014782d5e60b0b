/*
 * Relays CD-audio commands from drive clients to an outside player and carries the player's
 * position reports back into per-drive state. takeDriveCall decodes a command, resolves a play's
 * WAV file to a DOS path, updates the drives' states and hands the request to a held player wait,
 * or queues it when none is held. Player waits arrive as solmount IOCTLs or as SCSI pass-throughs
 * keyed by target, and both land in m_waits. Reports find their drive through the tag's top byte.
 * Methods ending in Locked expect m_mutex to be held, and endLocked answers that drive's held end
 * waits.
 */
#include "driver/audio_relay.h"

#include <filesystem>

#include "container/reader.h"
#include "driver/log.h"
#include "host/drives/dos_path.h"
#include "host/ipc/wire.h"

namespace driver {

namespace {

using host::DWORD;
using host::LONG;

using common::bytesOf;

// Gives "0x" and eight upper-case hex digits, so 16 bytes hold the text and its terminator.
std::string hex(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Used only for log lines; a type of 4 or more prints as "?".
const char* typeName(DWORD type) {
    static const char* const names[] = {"play", "stop", "pause", "resume"};
    return type < 4 ? names[type] : "?";
}

// The well-formed READ BUFFER wait of an NT poller: its target, else -1.
int ntWaitTarget(const host::DeviceCall& call) {
    // Each check that fails returns -1, so the call is left to other handlers. Only target ids 3
    // to 7 on path 0, lun 0 qualify, with a READ BUFFER cdb whose second byte is 1, data in, and
    // the fixed wait data length and offset.
    if (call.input().size() != common::kWaitBufferSize || call.outputCapacity() < common::kWaitBufferSize) return -1;
    auto h = common::decodePassThrough(bytesOf(call.input()));
    if (!h || h->pathId != 0 || h->lun != 0 || h->targetId < 3 || h->targetId > 7) return -1;
    if (h->cdb[0] != common::SCSIOP_READ_BUFFER || h->cdb[1] != 1 || h->dataIn != common::SCSI_IOCTL_DATA_IN) return -1;
    if (h->dataTransferLength != common::kWaitDataSize || h->dataBufferOffset != common::kWaitDataOffset) return -1;
    return h->targetId;
}

// The host path of track `number`'s WAV file on `disc`, or an error.
LONG trackWavPath(const Disc& disc, DWORD number, std::string* dosPath, std::string* why) {
    // The index k found in the TOC is reused below as the index into the container's track list,
    // so the two lists are taken to share one order.
    const auto& toc = disc.toc().tracks;
    std::size_t k = 0;
    while (k < toc.size() && toc[k].number != number) ++k;
    if (k == toc.size()) {
        *why = "the disc has no track " + std::to_string(number);
        return host::ERROR_INVALID_PARAMETER;
    }
    // The container is opened again on every play to find the WAV name; when it cannot be opened
    // the play fails with ERROR_NOT_READY.
    auto reader = container::ContainerReader::open(disc.path());
    if (!reader) {
        *why = reader.message();
        return host::ERROR_NOT_READY;
    }
    if (k >= (*reader)->tracks().size() || !(*reader)->tracks()[k].entry.isAudio()) {
        *why = "track " + std::to_string(number) + " is not an audio track";
        return host::ERROR_INVALID_PARAMETER;
    }
    auto wav = (*reader)->wavPath(k);
    if (!wav) {
        *why = wav.message();
        return host::ERROR_FILE_NOT_FOUND;
    }
    // The error_code overload makes a filesystem failure count as a missing file instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*wav, ec)) {
        *why = "the WAV file " + wav->string() + " of track " + std::to_string(number) + " is missing";
        return host::ERROR_FILE_NOT_FOUND;
    }
    LONG error = host::ERROR_SUCCESS;
    auto dos = host::DosPath::fromHost(*wav, &error);
    if (!dos) {
        *why = wav->string() + " has no DOS path (error " + std::to_string(error) + ")";
        return error;
    }
    // Only paths shorter than common::kTrackPathSize pass; any longer one fails with
    // ERROR_FILENAME_EXCED_RANGE.
    if (dos->size() >= common::kTrackPathSize) {
        *why = "the DOS path " + *dos + " is longer than 127 characters";
        return host::ERROR_FILENAME_EXCED_RANGE;
    }
    *dosPath = *dos;
    return host::ERROR_SUCCESS;
}

}  // namespace

// Three 32-bit words in the order type, track, startFrame, the order decodeAudioCommand reads them
// back.
std::string encodeAudioCommand(const AudioCommand& command) {
    std::string out;
    host::wire::putU32(out, command.type);
    host::wire::putU32(out, command.track);
    host::wire::putU32(out, command.startFrame);
    return out;
}

std::optional<AudioCommand> decodeAudioCommand(const std::string& input) {
    if (input.size() != kAudioCommandSize) return std::nullopt;
    host::wire::Reader r(input);
    // The elements of a braced initializer are evaluated left to right, so the three reads fill
    // type, track and startFrame in order.
    AudioCommand c{r.u32(), r.u32(), r.u32()};
    // Types above AudioResume are refused. A play must name a track from 1 to 99, while the track
    // word of the other commands is not checked.
    if (c.type > common::AudioResume) return std::nullopt;
    if (c.type == common::AudioPlay && (c.track < 1 || c.track > 99)) return std::nullopt;
    return c;
}

// Ten words in a fixed order that decodeAudioStatus reads back one for one.
std::string encodeAudioStatus(const AudioStatus& s) {
    std::string out;
    for (DWORD v : {static_cast<DWORD>(s.state), s.track, s.startFrame, s.position, s.reports, s.tag, s.waitsHeld,
                    s.queued, s.delivered, s.error})
        host::wire::putU32(out, v);
    return out;
}

std::optional<AudioStatus> decodeAudioStatus(const std::string& bytes) {
    if (bytes.size() != kAudioStatusSize) return std::nullopt;
    host::wire::Reader r(bytes);
    AudioStatus s;
    const DWORD state = r.u32();
    // A state past PlayError is refused, so the cast below always yields a declared enumerator.
    if (state > static_cast<DWORD>(AudioState::PlayError)) return std::nullopt;
    s.state = static_cast<AudioState>(state);
    s.track = r.u32();
    s.startFrame = r.u32();
    s.position = r.u32();
    s.reports = r.u32();
    s.tag = r.u32();
    s.waitsHeld = r.u32();
    s.queued = r.u32();
    s.delivered = r.u32();
    s.error = r.u32();
    return s;
}

// m_audio gets one entry per drive in the table, fixed at construction; every index used elsewhere
// is a drive-table index.
AudioRelay::AudioRelay(DriveTable& drives) : m_drives(drives), m_audio(drives.drives().size()) {}

// Ends any live playback and aborts every held call, so no client stays blocked on a relay that is
// gone.
AudioRelay::~AudioRelay() { abortWaits(); }

// Returns false when the code, input or output size does not fit, leaving the call to other
// handlers; true means the call was completed or held.
bool AudioRelay::takeSolmountCall(const std::shared_ptr<host::DeviceCall>& call) {
    switch (call->code()) {
    case common::IOCTL_SOLMOUNT_WAIT_AUDIO:
        // A solmount wait needs empty input and room for one audio record; ntTarget -1 marks it so
        // completeWait answers it with a record.
        if (!call->input().empty() || call->outputCapacity() < common::kAudioRecordSize) return false;
        holdWait(Wait{call, -1});
        return true;
    case common::IOCTL_SOLMOUNT_AUDIO_PROGRESS: {
        auto report = common::decodePositionReport(bytesOf(call->input()));
        if (!report) return false;
        LONG status;
        {
            std::lock_guard lock(m_mutex);
            status = reportLocked(*report, call->handleId());
        }
        call->complete(status);
        return true;
    }
    case common::IOCTL_SOLMOUNT_RELEASE_WAITS:
        if (!call->input().empty()) return false;
        {
            std::lock_guard lock(m_mutex);
            releaseLocked();
        }
        call->complete(host::ERROR_SUCCESS);
        return true;
    default:
        return false;
    }
}

// Waits come as READ BUFFER pass-throughs, one held per target. Progress and release come as
// direct WRITE BUFFER requests, progress only on target 1 and release only on target 0; anything
// else is declined.
bool AudioRelay::takeScsiPortCall(const std::shared_ptr<host::DeviceCall>& call) {
    if (call->code() == common::IOCTL_SCSI_PASS_THROUGH) {
        const int target = ntWaitTarget(*call);
        if (target < 0) return false;
        holdWait(Wait{call, target});
        return true;
    }
    if (call->code() != common::IOCTL_SCSI_PASS_THROUGH_DIRECT || call->outputCapacity() < common::kDirectBufferSize)
        return false;
    auto request = common::decodeWriteBuffer(bytesOf(call->input()));
    if (!request || request->header.pathId != 0) return false;
    const bool progress = request->code == common::MP_AUDIO_PROGRESS && request->header.targetId == 1;
    const bool release = request->code == common::MP_RELEASE_WAITS && request->header.targetId == 0;
    if (!progress && !release) return false;
    LONG status = host::ERROR_SUCCESS;
    {
        std::lock_guard lock(m_mutex);
        if (progress) status = reportLocked(request->report, call->handleId());
        else releaseLocked();
    }
    // The answer echoes the first kDirectBufferSize bytes of the input as the output.
    call->complete(status, std::string_view(call->input()).substr(0, common::kDirectBufferSize));
    return true;
}

bool AudioRelay::takeDriveCall(std::size_t index, const std::shared_ptr<host::DeviceCall>& call) {
    if (index >= m_audio.size()) return false;
    if (call->code() == IOCTL_SOLDRIVE_AUDIO_STATUS) {
        if (!call->input().empty() || call->outputCapacity() < kAudioStatusSize) return false;
        std::lock_guard lock(m_mutex);
        call->complete(host::ERROR_SUCCESS, encodeAudioStatus(statusLocked(index)));
        return true;
    }
    if (call->code() == IOCTL_SOLDRIVE_AUDIO_WAIT) {
        if (!call->input().empty() || call->outputCapacity() < kAudioStatusSize) return false;
        std::lock_guard lock(m_mutex);
        DriveAudio& a = m_audio[index];
        // With nothing live the current status answers at once. Otherwise the wait is held in
        // endWaits until endLocked answers it, capped at kHeldWaits after gone or answered calls
        // are pruned; any beyond the cap get ERROR_BUSY.
        if (!isLive(a.status.state)) {
            call->complete(host::ERROR_SUCCESS, encodeAudioStatus(statusLocked(index)));
            return true;
        }
        std::erase_if(a.endWaits, [](const auto& w) { return w->clientGone() || w->answered(); });
        if (a.endWaits.size() >= kHeldWaits) {
            call->complete(host::ERROR_BUSY);
            return true;
        }
        a.endWaits.push_back(call);
        return true;
    }
    if (call->code() != IOCTL_SOLDRIVE_AUDIO_COMMAND || call->outputCapacity() < kAudioStatusSize) return false;
    auto command = decodeAudioCommand(call->input());
    if (!command) return false;
    const std::string drive = "drive " + std::string(1, m_drives.letter(index)) + ": ";
    common::AudioRequest request;
    request.type = command->type;
    std::shared_ptr<Disc> disc;
    // The WAV path is resolved before the lock is taken. A play that cannot be resolved completes
    // with the lookup's error and changes no state.
    if (command->type == common::AudioPlay) {
        disc = m_drives.disc(index);
        std::string why;
        const LONG status = disc ? trackWavPath(*disc, command->track, &request.trackPath, &why) : host::ERROR_NOT_READY;
        if (status != host::ERROR_SUCCESS) {
            logLine(drive + "cannot play track " + std::to_string(command->track) + ": " + (disc ? why : "no disc"));
            call->complete(status);
            return true;
        }
        request.startFrame = command->startFrame;
    }
    std::lock_guard lock(m_mutex);
    if (command->type == common::AudioPlay) {
        // A new playback ends whatever was playing, on this drive or another: one player serves all.
        for (std::size_t i = 0; i < m_audio.size(); ++i)
            if (isLive(m_audio[i].status.state)) endLocked(i, AudioState::Stopped);
        // The drive index plus one fills the top 8 bits and a counter the low 24. Drive index 2
        // with counter 5 gives 0x03000005, and reportLocked and completeWait recover the drive as
        // tag >> 24.
        request.tag = static_cast<DWORD>(index + 1) << 24 | (m_nextPlayback++ & 0xFFFFFF);
        DriveAudio& a = m_audio[index];
        // Position and report count start at 0. The taker and reporter are cleared so that
        // clientClosed ignores handles of the previous playback.
        a.status = AudioStatus{AudioState::Playing, command->track, command->startFrame, 0, 0, request.tag};
        a.disc = disc;
        a.taker = a.reporter = 0;
    } else {
        // Stop, pause and resume act on every drive, not only the caller's, and the single request
        // below goes to the one player.
        for (std::size_t i = 0; i < m_audio.size(); ++i) {
            const AudioState st = m_audio[i].status.state;
            if (command->type == common::AudioStop && isLive(st))
                endLocked(i, AudioState::Stopped);
            else if (command->type == common::AudioPause && st == AudioState::Playing)
                m_audio[i].status.state = AudioState::Paused;
            else if (command->type == common::AudioResume && st == AudioState::Paused)
                m_audio[i].status.state = AudioState::Playing;
        }
    }
    // Every command, pause and resume included, is queued when no player wait is held.
    const bool delivered = deliverOrQueueLocked(request);
    logLine(drive + typeName(command->type) +
            (command->type == common::AudioPlay
                 ? " track " + std::to_string(command->track) + " from frame " + std::to_string(command->startFrame) +
                       " (" + request.trackPath + ", tag " + hex(request.tag) + ")"
                 : std::string()) +
            (delivered ? ": handed to the player" : ": queued, no player is waiting"));
    // The caller's drive status, with delivered set to 1 or 0.
    AudioStatus answer = statusLocked(index);
    answer.delivered = delivered ? 1 : 0;
    call->complete(host::ERROR_SUCCESS, encodeAudioStatus(answer));
    return true;
}

void AudioRelay::holdWait(Wait wait) {
    std::lock_guard lock(m_mutex);
    if (wait.ntTarget >= 0) {
        // One poller per target: an older wait there is stale.
        for (auto it = m_waits.begin(); it != m_waits.end();) {
            if (it->ntTarget == wait.ntTarget) {
                // A stale wait on the same target is answered as "nothing pending" rather than
                // aborted.
                completeWait(*it, nullptr);
                it = m_waits.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!m_queue.empty()) {
        // A command that found no player goes to the first one that asks;
        // when this client is already gone the command stays queued.
        if (completeWait(wait, &m_queue.front())) m_queue.pop_front();
        // Whether the wait took the queued command or not, it is not held.
        return;
    }
    // Forget waits whose clients have gone, then hold this one.
    std::erase_if(m_waits, [](const Wait& w) { return w.call->clientGone() || w.call->answered(); });
    // After pruning, at most kHeldWaits waits are held; any more are refused with ERROR_BUSY.
    if (m_waits.size() >= kHeldWaits) {
        wait.call->complete(host::ERROR_BUSY);
        return;
    }
    m_waits.push_back(std::move(wait));
}

// Returns the completion's own result, which deliverLocked and holdWait use to decide whether the
// request was taken. A play records the taking handle only while the tag is still that drive's
// current playback.
bool AudioRelay::completeWait(const Wait& wait, const common::AudioRequest* request) {
    if (request && request->type == common::AudioPlay) {
        // The handle that takes a play request belongs to the player that plays it.
        const DWORD drive = request->tag >> 24;
        if (drive >= 1 && drive <= m_audio.size() && m_audio[drive - 1].status.tag == request->tag &&
            !wait.call->clientGone())
            m_audio[drive - 1].taker = wait.call->handleId();
    }
    if (wait.ntTarget < 0) {
        std::array<std::uint8_t, common::kAudioRecordSize> record{};
        if (request) {
            common::encodeAudioRequest(*request, record);
        } else {
            // With no request the record's first four bytes carry kReleasedType, lowest byte
            // first, and the rest stay zero.
            for (int i = 0; i < 4; ++i) record[i] = static_cast<std::uint8_t>(kReleasedType >> (8 * i));
        }
        return wait.call->complete(host::ERROR_SUCCESS,
                                   std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
    }
    // The answer is the caller's own input with the data area at kWaitDataOffset overwritten by
    // the request or a "nothing pending" answer.
    std::string buffer = wait.call->input();
    const auto data = request ? common::audioWaitAnswer(*request) : common::nothingPendingAnswer();
    buffer.replace(common::kWaitDataOffset, data.size(), reinterpret_cast<const char*>(data.data()), data.size());
    return wait.call->complete(host::ERROR_SUCCESS, buffer);
}

// Waits are tried oldest first; one whose completion fails is dropped and the next one is tried.
bool AudioRelay::deliverLocked(const common::AudioRequest& request) {
    while (!m_waits.empty()) {
        Wait wait = std::move(m_waits.front());
        m_waits.pop_front();
        if (completeWait(wait, &request)) return true;
    }
    return false;
}

bool AudioRelay::deliverOrQueueLocked(const common::AudioRequest& request) {
    if (deliverLocked(request)) return true;
    // The queue holds at most kQueuedCommands requests; the oldest gives way to the new one.
    if (m_queue.size() >= kQueuedCommands) {
        logLine("audio: no player has taken the last " + std::to_string(kQueuedCommands) +
                " commands; the oldest is dropped");
        m_queue.pop_front();
    }
    m_queue.push_back(request);
    return false;
}

void AudioRelay::releaseLocked() {
    // Each held wait is answered successfully with the released or "nothing pending" form, unlike
    // abortWaits, which aborts them.
    for (const Wait& wait : m_waits) completeWait(wait, nullptr);
    m_waits.clear();
}

void AudioRelay::abortWaits() {
    std::lock_guard lock(m_mutex);
    // The playback ends with the service that started it.
    bool stopped = false;
    for (std::size_t i = 0; i < m_audio.size(); ++i) {
        if (!isLive(m_audio[i].status.state)) continue;
        endLocked(i, AudioState::Stopped);
        stopped = true;
    }
    // The stop reaches only a wait already held; it is never queued.
    if (stopped) {
        common::AudioRequest stop;
        stop.type = common::AudioStop;
        deliverLocked(stop);
    }
    for (const Wait& wait : m_waits) wait.call->complete(host::ERROR_OPERATION_ABORTED);
    m_waits.clear();
    for (auto& a : m_audio) {
        for (const auto& w : a.endWaits) w->complete(host::ERROR_OPERATION_ABORTED);
        a.endWaits.clear();
    }
}

void AudioRelay::discsChanged() {
    // The drive table is read before m_mutex is taken.
    std::vector<std::shared_ptr<Disc>> now;
    for (std::size_t i = 0; i < m_audio.size(); ++i) now.push_back(m_drives.disc(i));
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_audio.size(); ++i) {
        DriveAudio& a = m_audio[i];
        // An expired disc was taken out (the table held the last reference).
        const auto started = a.disc.lock();
        // Play continues only while the disc it started on is still the one in the drive; an
        // expired or replaced disc stops it, and the stop is queued when no player waits.
        if (!isLive(a.status.state) || (started && started == now[i])) continue;
        // A drive stops play when its disc goes, before anything else.
        logLine("drive " + std::string(1, m_drives.letter(i)) + ": the disc changed; its audio is stopped");
        endLocked(i, AudioState::Stopped);
        common::AudioRequest stop;
        stop.type = common::AudioStop;
        deliverOrQueueLocked(stop);
    }
}

void AudioRelay::clientClosed(std::uintptr_t handleId) {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_audio.size(); ++i) {
        DriveAudio& a = m_audio[i];
        // Handle 0 never matches, since taker and reporter are 0 when unset. A playback ends with
        // ERROR_BROKEN_PIPE only when the closed handle took or reported for it.
        if (!isLive(a.status.state) || handleId == 0 || (handleId != a.taker && handleId != a.reporter)) continue;
        logLine("drive " + std::string(1, m_drives.letter(i)) +
                ": the player went while it played track " + std::to_string(a.status.track));
        endLocked(i, AudioState::PlayError, static_cast<DWORD>(host::ERROR_BROKEN_PIPE));
    }
}

void AudioRelay::endLocked(std::size_t index, AudioState state, DWORD error) {
    DriveAudio& a = m_audio[index];
    a.status.state = state;
    a.status.error = error;
    // Only a stop keeps the last position; an end or an error resets it to 0.
    if (state != AudioState::Stopped) a.status.position = 0;
    a.taker = a.reporter = 0;
    a.disc.reset();
    // The status is encoded after the state change, so every held end wait sees the final state
    // and error.
    const std::string answer = encodeAudioStatus(statusLocked(index));
    for (const auto& w : a.endWaits) w->complete(host::ERROR_SUCCESS, answer);
    a.endWaits.clear();
}

LONG AudioRelay::reportLocked(const common::PositionReport& report, std::uintptr_t handleId) {
    // The top byte of the tag names the drive; 0 or a drive beyond the table is refused.
    const DWORD drive = report.tag >> 24;
    if (drive == 0 || drive > m_audio.size()) return host::ERROR_OPERATION_ABORTED;
    DriveAudio& a = m_audio[drive - 1];
    // A playback that has been replaced, stopped or ejected is no longer
    // wanted: the refusal ends it at the player.
    if (a.status.tag != report.tag || !isLive(a.status.state)) return host::ERROR_OPERATION_ABORTED;
    // Position 0 ends the playback: with an error it becomes PlayError, without one Ended. Any
    // other position is a progress report that records the reporting handle and counts it.
    if (report.position == 0) {
        if (report.error != 0) {
            logLine("drive " + std::string(1, m_drives.letter(drive - 1)) + ": the player cannot play track " +
                    std::to_string(a.status.track) + " (error " + std::to_string(report.error) + ")");
            endLocked(drive - 1, AudioState::PlayError, report.error);
        } else {
            endLocked(drive - 1, AudioState::Ended);
        }
    } else {
        a.reporter = handleId;
        a.status.position = report.position;
        ++a.status.reports;
    }
    return host::ERROR_SUCCESS;
}

AudioStatus AudioRelay::statusLocked(std::size_t index) const {
    AudioStatus s = m_audio[index].status;
    // waitsHeld counts only held waits whose clients remain, and queued is the queue length; both
    // are shared by all drives, not per drive.
    s.waitsHeld = 0;
    for (const Wait& w : m_waits)
        if (!w.call->clientGone()) ++s.waitsHeld;
    s.queued = static_cast<DWORD>(m_queue.size());
    return s;
}

}  // namespace driver
