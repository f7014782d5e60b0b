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
// report updates the drive it belongs to and a stale playback's reports are
// ignored.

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

enum class AudioState : host::DWORD { Idle = 0, Playing = 1, Paused = 2, Stopped = 3, Ended = 4 };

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
    host::DWORD reserved = 0;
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

    // Completes every held wait with ERROR_OPERATION_ABORTED (service stop).
    void abortWaits();

private:
    struct Wait {
        std::shared_ptr<host::DeviceCall> call;
        int ntTarget = -1;  // 3..7 for an NT READ BUFFER; -1 for a 95 wait
    };
    struct DriveAudio {
        AudioStatus status;
    };

    void holdWait(Wait wait);
    // Completes one held wait with `request`; false when no live wait was held.
    bool deliverLocked(const common::AudioRequest& request);
    bool completeWait(const Wait& wait, const common::AudioRequest* request);
    void releaseLocked();
    void reportLocked(const common::PositionReport& report);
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
