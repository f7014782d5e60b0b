#pragma once
// CCdPlayer: a source drive played as a CD player (MCI CD audio), so its
// analog output can be recorded. Before opening, the recording source is
// prepared (mixer routing, see PrepareRecordingSource). The first MCI error
// latches: from then on every operation fails at once.

#include <memory>

#include "host/win/message_box.h"
#include "host/sound/sound_card.h"

namespace builder::audio {

class CCdPlayer {
public:
    CCdPlayer(host::MessageBoxPort& messages, std::shared_ptr<host::sound::SoundCard> card);
    ~CCdPlayer();

    // Opens drive `driveNumber` (1 = A:) as CD audio, shareable. A drive held
    // by another program asks 177 (Retry / Cancel); any other failure shows
    // 222 with the drive letter. True when open.
    bool open(int driveNumber);
    // Plays track `track` to the start of the next track, or to the end of
    // the disc for the last one, with completion messages to `notify`.
    bool playTrack(host::DWORD track, host::sound::SoundWindow* notify);
    bool stop();
    // Halts playing where it is and goes on from there (MCI pause and resume).
    bool pause();
    bool resume();
    bool close();

    // The MCI device, or -1 when closed.
    long device() const { return m_cd ? static_cast<long>(m_cd->deviceId()) : -1; }
    bool errorLatched() const { return m_error; }
    host::DWORD trackCount() const { return m_trackCount; }
    host::DWORD firstTrack() const { return m_firstTrack; }

private:
    // Latches the error and shows its text (197 when it has none).
    bool fail(host::sound::MCIERROR error);

    host::MessageBoxPort& m_messages;
    std::shared_ptr<host::sound::SoundCard> m_card;
    std::unique_ptr<host::sound::CdAudio> m_cd;
    bool m_error = false;
    host::DWORD m_trackCount = 0;
    host::DWORD m_firstTrack = 0;
};

}  // namespace builder::audio
