#pragma once
// The drive service's audio relay: applications' audio commands in, audio
// requests out to the player's waits, position reports back.
//
//   application (solcd) --IOCTL_SOLDRIVE_AUDIO_COMMAND on \\.\E:--> relay
//   relay --completes a held wait--> player   (95: IOCTL_SOLMOUNT_WAIT_AUDIO
//          on \\.\solmount; NT: READ BUFFER to targets 3..7 of the SCSI port)
//   player --IOCTL_SOLMOUNT_AUDIO_PROGRESS / WRITE BUFFER MP_AUDIO_PROGRESS--> relay
//   application --IOCTL_SOLDRIVE_AUDIO_STATUS on \\.\E:--> state and position
//
// Waits are held (the call stays pending) until a command arrives; each
// command completes exactly one wait, the oldest live one. A command that
// finds no wait is queued (at most kQueuedCommands, the oldest dropped) and
// goes to the next wait. A new NT wait on a target that already holds one
// completes the older one with "nothing pending" (its poller is gone or has
// given up on it). RELEASE_WAITS / MP_RELEASE_WAITS complete every held wait:
// on 95 with a record of type kReleasedType, which the player ignores, on NT
// with "nothing pending". A play request's tag names the drive (its index
// + 1 in the top byte) and the playback (a running number below), so a
// report updates the drive it belongs to.
//
// A drive's playback is live while it is playing or paused, and the status
// never claims that longer than it is true: it ends "ended" with the
// player's final report, "stopped" by a stop command, another play or an
// eject (which also sends the player a stop, as a drive stops play when its
// disc goes), and "play error" (the CD-ROM request family's audio status
// 0x14, play operation stopped due to error) when the player reports that it
// cannot play the track or when the player's handle that took the request or
// sends the reports is closed by the player's end. A report for a playback
// that is no longer live is refused, so a playback the drive has stopped
// ends at its next refill even when the stop did not reach the player.
// IOCTL_SOLDRIVE_AUDIO_WAIT is held until the drive's live playback ends.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/driver_requests.h"
#include "driver/drive_table.h"
#include "host/ipc/device_server.h"

namespace driver {

// On a virtual drive's device: the application's command (input: the 12-byte
// AudioCommand; output: the drive's AudioStatus after it) and the status query
// (no input; output AudioStatus).
inline constexpr host::DWORD IOCTL_SOLDRIVE_AUDIO_COMMAND = common::ctlCode(2, 0x901, 0, 1);
inline constexpr host::DWORD IOCTL_SOLDRIVE_AUDIO_STATUS = common::ctlCode(2, 0x902, 0, 1);
// Waits for the end of the drive's playback (no input; output AudioStatus):
// answered at once when nothing plays, else when the playback ends however it
// ends; ERROR_OPERATION_ABORTED when the service stops first.
inline constexpr host::DWORD IOCTL_SOLDRIVE_AUDIO_WAIT = common::ctlCode(2, 0x903, 0, 1);
inline constexpr host::DWORD kAudioCommandSize = 12;
inline constexpr host::DWORD kAudioStatusSize = 40;
inline constexpr host::DWORD kReleasedType = 0xFFFFFFFF;
inline constexpr std::size_t kQueuedCommands = 16;
inline constexpr std::size_t kHeldWaits = 64;  // 95 kind: waits held at once, all handles together

struct AudioCommand {
    host::DWORD type = common::AudioPlay;  // play, stop, pause, resume
    host::DWORD track = 0;                 // play: track number as the TOC numbers it
    host::DWORD startFrame = 0;            // play: CD frames from the track's start
};
std::string encodeAudioCommand(const AudioCommand& command);
// nullopt unless 12 bytes with a type of 0..3 (and a track for play).
std::optional<AudioCommand> decodeAudioCommand(const std::string& input);

enum class AudioState : host::DWORD { Idle = 0, Playing = 1, Paused = 2, Stopped = 3, Ended = 4, PlayError = 5 };
inline bool isLive(AudioState s) { return s == AudioState::Playing || s == AudioState::Paused; }

struct AudioStatus {
    AudioState state = AudioState::Idle;
    host::DWORD track = 0;          // of the last play command; 0 none
    host::DWORD startFrame = 0;
    host::DWORD position = 0;       // last reported position (CD frames from the track's start)
    host::DWORD reports = 0;        // reports received for the current playback
    host::DWORD tag = 0;
    host::DWORD waitsHeld = 0;      // player waits the relay holds now
    host::DWORD queued = 0;         // commands waiting for a player
    host::DWORD delivered = 0;      // command answer: 1 when a waiting player took it
    host::DWORD error = 0;          // PlayError: ERROR_BROKEN_PIPE when the player went, else the player's reason
    bool operator==(const AudioStatus&) const = default;
};
std::string encodeAudioStatus(const AudioStatus& status);
std::optional<AudioStatus> decodeAudioStatus(const std::string& bytes);

class AudioRelay {
public:
    explicit AudioRelay(DriveTable& drives);
    ~AudioRelay();

    // Each returns true when the call is an audio call of that device and
    // well formed: the relay then answers it now or holds it. False leaves
    // the call to the device's own checks.
    bool takeSolmountCall(const std::shared_ptr<host::DeviceCall>& call);
    bool takeScsiPortCall(const std::shared_ptr<host::DeviceCall>& call);
    bool takeDriveCall(std::size_t index, const std::shared_ptr<host::DeviceCall>& call);

    // Service stop: a live playback is told to stop (through a held player
    // wait), then every held wait, the player's and the drives', completes
    // with ERROR_OPERATION_ABORTED.
    void abortWaits();
    // After a rescan: a live playback whose drive no longer holds the disc it
    // was started on is stopped.
    void discsChanged();
    // The owner of client handle `handleId` closed it (or died).
    void clientClosed(std::uintptr_t handleId);

private:
    struct Wait {
        std::shared_ptr<host::DeviceCall> call;
        int ntTarget = -1;  // 3..7 for an NT READ BUFFER; -1 for a 95 wait
    };
    struct DriveAudio {
        AudioStatus status;
        std::weak_ptr<Disc> disc;        // the disc the live playback was started on
        std::uintptr_t taker = 0;        // the player handle that took the play request
        std::uintptr_t reporter = 0;     // the player handle its reports come on
        std::vector<std::shared_ptr<host::DeviceCall>> endWaits;  // IOCTL_SOLDRIVE_AUDIO_WAIT
    };

    void holdWait(Wait wait);
    // Completes one held wait with `request`; false when no live wait was held.
    bool deliverLocked(const common::AudioRequest& request);
    bool completeWait(const Wait& wait, const common::AudioRequest* request);
    // Hands `request` to a held wait, else queues it.
    bool deliverOrQueueLocked(const common::AudioRequest& request);
    void releaseLocked();
    // ERROR_SUCCESS, or ERROR_OPERATION_ABORTED for a playback that is not live.
    host::LONG reportLocked(const common::PositionReport& report, std::uintptr_t handleId);
    // Ends drive `index`'s live playback in `state` and answers its end waits.
    void endLocked(std::size_t index, AudioState state, host::DWORD error = 0);
    host::LONG commandLocked(std::size_t index, const AudioCommand& command, std::string* why);
    AudioStatus statusLocked(std::size_t index) const;

    DriveTable& m_drives;
    std::mutex m_mutex;
    std::deque<Wait> m_waits;
    std::deque<common::AudioRequest> m_queue;
    std::vector<DriveAudio> m_audio;
    host::DWORD m_nextPlayback = 1;
};

}  // namespace driver
