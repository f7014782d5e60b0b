// solcd: what an application on Windows sends to a CD drive to play its audio
// tracks, from a Linux shell, for the virtual drives of the drive service:
//
//   solcd E: toc
//   solcd E: play TRACK [START-FRAME]
//   solcd E: stop | pause | resume
//   solcd E: status
//   solcd E: wait            (until the track ends; exit 1 on a play error)
//
// The commands go to the drive's own device (\\.\E:); the drive service turns
// them into audio requests for the player (solplay) and answers the status
// from the player's position reports. The service is started on first use.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "common/drive_service.h"
#include "driver/audio_relay.h"
#include "driver/drive_requests.h"
#include "host/drives/device.h"

namespace {

using host::DWORD;

// The buffer holds the table-of-contents answer: a 4-byte header, then 8-byte descriptors. Room
// for 100 descriptors covers 99 tracks plus the lead-out.
constexpr DWORD kTocCapacity = 4 + 8 * 100;

std::string msf(DWORD frames) {
    char text[16];
    // Frames become MM:SS:FF at 75 frames a second and 4500 a minute. For example, 1234 frames
    // gives 1234 / 75 = 16 seconds with 34 frames left, which prints as 00:16:34.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
    return text;
}

const char* stateText(driver::AudioState state) {
    switch (state) {
    case driver::AudioState::Idle: return "idle";
    case driver::AudioState::Playing: return "playing";
    case driver::AudioState::Paused: return "paused";
    case driver::AudioState::Stopped: return "stopped";
    case driver::AudioState::Ended: return "ended";
    case driver::AudioState::PlayError: return "play error";
    }
    return "?";
}

// Why a playback ended with a play error, from the error code the drive keeps.
std::string playErrorText(DWORD error) {
    // The cast to LONG lets the DWORD kept by the drive compare against the signed error
    // constants.
    switch (static_cast<host::LONG>(error)) {
    case host::ERROR_BROKEN_PIPE: return "the player ended before the track did (closed, killed or stopped)";
    case host::ERROR_BAD_FORMAT: return "the player cannot read the track's file as WAVE audio";
    case host::ERROR_NOT_SUPPORTED: return "the player cannot convert the track's WAV file to PCM";
    case host::ERROR_NOT_READY: return "the player has no sound device that takes the track";
    default: return "the player reported error " + std::to_string(error);
    }
}

// Drive holds the handle to one virtual drive's own device. open() must succeed before call() is
// used, and the destructor closes the handle only if it was opened.
class Drive {
public:
    explicit Drive(char letter) : m_letter(letter) {}
    ~Drive() {
        if (m_handle != host::INVALID_HANDLE_VALUE) host::CloseHandle(m_handle);
    }
    bool open() {
        // For letter E this opens "\\.\E:" for reading, which is the path an application would use
        // to reach the drive.
        m_handle = host::CreateFile(std::string("\\\\.\\") + m_letter + ":", host::GENERIC_READ, host::FILE_SHARE_READ,
                                    nullptr, host::OPEN_EXISTING, 0, nullptr);
        if (m_handle != host::INVALID_HANDLE_VALUE) return true;
        std::fprintf(stderr, "solcd: %c: is not a virtual drive of the drive service (error %u)\n", m_letter,
                     host::GetLastError());
        return false;
    }
    // The answer, or nullopt after printing what failed.
    std::optional<std::string> call(DWORD code, const std::string& input, DWORD capacity, const char* what) {
        // The answer buffer is `capacity` bytes long. After a successful call it is cut to the
        // byte count the request reported.
        std::string out(capacity, '\0');
        DWORD got = 0;
        if (host::DeviceIoControl(m_handle, code, input.data(), static_cast<DWORD>(input.size()), out.data(),
                                  capacity, &got, nullptr)) {
            out.resize(got);
            return out;
        }
        // The error is read before fprintf, so the code printed is the one from DeviceIoControl.
        const DWORD error = host::GetLastError();
        std::fprintf(stderr, "solcd: %s on %c: failed: %s\n", what, m_letter, explain(error).c_str());
        return std::nullopt;
    }

private:
    std::string explain(DWORD error) const {
        switch (error) {
        case host::ERROR_NOT_READY: return "there is no disc in the drive";
        case host::ERROR_INVALID_PARAMETER: return "the disc has no audio track of that number";
        case host::ERROR_FILE_NOT_FOUND: return "the track's WAV file is missing beside the container";
        case host::ERROR_FILENAME_EXCED_RANGE: return "the track's WAV path is longer than 127 characters";
        default: return "error " + std::to_string(error);
        }
    }
    char m_letter;
    host::HANDLE m_handle = host::INVALID_HANDLE_VALUE;
};

int showToc(Drive& drive) {
    auto toc = drive.call(driver::IOCTL_CDROM_READ_TOC, {}, kTocCapacity, "reading the table of contents");
    if (!toc) return 1;
    // The size is checked right after, so no descriptor byte is read from an answer shorter than
    // its header.
    const auto* p = reinterpret_cast<const unsigned char*>(toc->data());
    if (toc->size() < 4) return 1;
    std::printf("Track  Type   Start     LBA      Length\n");
    // This counts the descriptors after the 4-byte header. The last descriptor is the lead-out,
    // not a track.
    const std::size_t entries = (toc->size() - 4) / 8;
    auto lbaAt = [&](std::size_t i) {
        const unsigned char* e = p + 4 + 8 * i;
        // Descriptor bytes 5 to 7 give the start as minutes, seconds and frames, and subtracting
        // 150 turns that into an LBA. For example, 00:02:16 is 166 frames, which is LBA 16.
        return static_cast<long>((e[5] * 60 + e[6]) * 75 + e[7]) - 150;
    };
    // A track's length is the next descriptor's start minus its own, so the loop stops one short
    // of the lead-out.
    for (std::size_t i = 0; i + 1 < entries; ++i) {
        const unsigned char* e = p + 4 + 8 * i;
        // Bit 0x04 of the control field marks a data track; a track without it is audio.
        const bool data = (e[1] & 0x04) != 0;
        const long start = lbaAt(i), next = lbaAt(i + 1);
        // The start is shown as MSF by adding the 150 back. A length that would come out negative
        // is shown as 00:00:00.
        std::printf("%5u  %-5s  %s  %-7ld  %s\n", e[2], data ? "data" : "audio", msf(static_cast<DWORD>(start + 150)).c_str(),
                    start, msf(static_cast<DWORD>(next > start ? next - start : 0)).c_str());
    }
    // The final descriptor is the lead-out, the end of the disc, shown with its MSF and LBA.
    if (entries >= 1) std::printf("lead-out      %s  %ld\n", msf(static_cast<DWORD>(lbaAt(entries - 1) + 150)).c_str(), lbaAt(entries - 1));
    return 0;
}

// Prints the state, plus the track and start frame when a track is set (track 0 means none). Then
// at most one position line follows, chosen in this order: ended, the play error's reason, the
// last reported frame, or "no report yet" for a track with no report.
void printStatus(char letter, const driver::AudioStatus& s) {
    std::printf("%c: %s", letter, stateText(s.state));
    if (s.track) std::printf(", track %u from frame %u", s.track, s.startFrame);
    std::printf("\n");
    if (s.state == driver::AudioState::Ended)
        std::printf("position: the track has ended\n");
    else if (s.state == driver::AudioState::PlayError)
        std::printf("error: %s\n", playErrorText(s.error).c_str());
    else if (s.reports)
        std::printf("position: frame %u (%s) of the track, from the player's last report\n", s.position,
                    msf(s.position).c_str());
    else if (s.track)
        std::printf("position: no report from the player yet\n");
    std::printf("player waits held: %u; commands queued for a player: %u\n", s.waitsHeld, s.queued);
}

int sendCommand(Drive& drive, char letter, const driver::AudioCommand& command, const char* what) {
    // The command travels as the request's input, and the answer is sized to one encoded status.
    auto answer = drive.call(driver::IOCTL_SOLDRIVE_AUDIO_COMMAND, driver::encodeAudioCommand(command),
                             driver::kAudioStatusSize, what);
    if (!answer) return 1;
    auto status = driver::decodeAudioStatus(*answer);
    if (!status) {
        std::fprintf(stderr, "solcd: the drive service gave a malformed answer to %s on %c:\n", what, letter);
        return 1;
    }
    // A command that no player has taken yet still exits 0. Only the warning on stderr says it is
    // waiting in the queue.
    if (!status->delivered)
        std::fprintf(stderr, "solcd: no player is waiting for audio requests; the %s command is queued until solplay runs\n",
                     what);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"solcd: give a virtual CD drive the audio commands an application would "
                 "(table of contents, play, stop, pause, resume, status)"};
    std::string driveText;
    app.add_option("drive", driveText, "the virtual drive, e.g. E:")->required();
    unsigned track = 0, startFrame = 0;
    auto* toc = app.add_subcommand("toc", "list the disc's tracks");
    auto* play = app.add_subcommand("play", "play an audio track, from START-FRAME (CD frames, 75 a second) on");
    play->add_option("track", track, "track number")->required()->check(CLI::Range(1, 99));
    play->add_option("start-frame", startFrame, "frames into the track (default 0)");
    auto* stop = app.add_subcommand("stop", "stop playing");
    auto* pause = app.add_subcommand("pause", "pause playing");
    auto* resume = app.add_subcommand("resume", "resume a paused track");
    auto* status = app.add_subcommand("status", "state and position from the player's last report");
    auto* wait = app.add_subcommand("wait", "wait until the track playing ends, then show the status "
                                            "(exit status 1 when it ended with a play error)");
    app.require_subcommand(1);
    CLI11_PARSE(app, argc, argv);

    // "E", "e" and "E:" are accepted. Text such as "EF", "1:" or an empty argument is refused with
    // exit 2 before the service is touched.
    if (driveText.empty() || !std::isalpha(static_cast<unsigned char>(driveText[0])) ||
        !(driveText.size() == 1 || driveText == std::string(1, driveText[0]) + ":")) {
        std::fprintf(stderr, "solcd: \"%s\" is not a drive letter (use E: or E)\n", driveText.c_str());
        return 2;
    }
    // The letter is upper-cased so that the device path and every message use the same letter.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(driveText[0])));
    std::string why;
    // The drive's device can only be opened once the drive service runs. This call waits up to 15
    // seconds for it, and `why` explains a failure.
    if (common::ensureServiceRunning({}, std::chrono::seconds(15), &why) != host::ERROR_SUCCESS) {
        std::fprintf(stderr, "solcd: the drive service is not running: %s\n", why.c_str());
        return 1;
    }
    Drive drive(letter);
    if (!drive.open()) return 1;
    // require_subcommand(1) makes exactly one subcommand parsed, so at most one of these branches
    // runs.
    if (toc->parsed()) return showToc(drive);
    if (play->parsed()) return sendCommand(drive, letter, {common::AudioPlay, track, startFrame}, "play");
    if (stop->parsed()) return sendCommand(drive, letter, {common::AudioStop, 0, 0}, "stop");
    if (pause->parsed()) return sendCommand(drive, letter, {common::AudioPause, 0, 0}, "pause");
    if (resume->parsed()) return sendCommand(drive, letter, {common::AudioResume, 0, 0}, "resume");
    if (status->parsed() || wait->parsed()) {
        // wait and status both answer with the same status structure. The wait request returns
        // once the track ends, while the status query answers at once.
        auto answer = wait->parsed()
                          ? drive.call(driver::IOCTL_SOLDRIVE_AUDIO_WAIT, {}, driver::kAudioStatusSize, "the wait")
                          : drive.call(driver::IOCTL_SOLDRIVE_AUDIO_STATUS, {}, driver::kAudioStatusSize,
                                       "the status query");
        if (!answer) return 1;
        auto s = driver::decodeAudioStatus(*answer);
        if (!s) {
            std::fprintf(stderr, "solcd: the drive service gave a malformed status for %c:\n", letter);
            return 1;
        }
        printStatus(letter, *s);
        // Only wait turns a play error into exit 1. The status command reports the error but still
        // exits 0.
        return wait->parsed() && s->state == driver::AudioState::PlayError ? 1 : 0;
    }
    // Every subcommand is handled above, so this is reached only if none of them matched.
    return 2;
}
