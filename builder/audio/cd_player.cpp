/*
 * Plays one drive's audio through an MCI CD-audio device held in m_cd. open first routes the mixer
 * for recording, then opens the drive and records its track range, which playTrack uses to find
 * where a track ends. The other methods pass straight to the device. Every MCI error goes through
 * fail, which sets m_error, so from then on every method, close included, returns false at once.
 * The destructor still closes any device left open.
 */
#include "builder/audio/cd_player.h"

#include "builder/audio/analog_strings.h"
#include "builder/audio/audio_strings.h"
#include "builder/audio/mixer.h"

namespace builder::audio {

namespace hs = host::sound;

CCdPlayer::CCdPlayer(host::MessageBoxPort& messages, std::shared_ptr<hs::SoundCard> card)
    : m_messages(messages), m_card(std::move(card)) {}

CCdPlayer::~CCdPlayer() {
    if (m_cd) m_cd->close();
}

bool CCdPlayer::open(int driveNumber) {
    // Once an error has latched, the drive cannot be reopened in this object.
    if (m_error) return false;
    // The mixer routing is done once per open call, not again on each Retry.
    PrepareRecordingSource(*m_card, m_messages);
    // Drive numbers count from 1, so drive 4 becomes 'D'.
    const char letter = static_cast<char>(driveNumber + 0x40);
    // The loop repeats only when the person answers Retry to message 177.
    for (;;) {
        std::unique_ptr<hs::CdAudio> cd;
        const hs::MCIERROR error = m_card->openCdAudio(letter, true, &cd);
        if (error == 0) {
            m_cd = std::move(cd);
            // The track range is read only on success; playTrack depends on it.
            m_trackCount = m_cd->trackCount();
            m_firstTrack = m_cd->firstTrack();
            return true;
        }
        if (error == hs::MCIERR_MUST_USE_SHAREABLE) {
            if (m_messages.show(kAnalogStrings.text(177), kBuilderCaption,
                                host::MB_RETRYCANCEL | host::MB_ICONEXCLAMATION) == host::IDRETRY)
                continue;
            return false;
        }
        // Any error other than the shareable one ends the attempt at once, and the drive letter
        // goes into message 222.
        m_messages.show(kAnalogStrings.format(222, {letter}), kBuilderCaption, host::MB_OK | host::MB_ICONEXCLAMATION);
        return false;
    }
}

bool CCdPlayer::playTrack(host::DWORD track, hs::SoundWindow* notify) {
    if (m_error || !m_cd) return false;
    // For example, with first track 1 and 10 tracks, track 3 plays to 4, while track 10 gives 11 <
    // 11, which is false, so it plays to 0.
    const host::DWORD to = track + 1 < m_firstTrack + m_trackCount ? track + 1 : 0;
    const hs::MCIERROR error = m_cd->play(track, to, notify);
    // fail always returns false, so the result is true only when the error code is 0.
    return error == 0 || fail(error);
}

bool CCdPlayer::stop() {
    if (m_error || !m_cd) return false;
    const hs::MCIERROR error = m_cd->stop();
    return error == 0 || fail(error);
}

bool CCdPlayer::pause() {
    if (m_error || !m_cd) return false;
    const hs::MCIERROR error = m_cd->pause();
    return error == 0 || fail(error);
}

bool CCdPlayer::resume() {
    if (m_error || !m_cd) return false;
    const hs::MCIERROR error = m_cd->resume();
    return error == 0 || fail(error);
}

bool CCdPlayer::close() {
    if (m_error || !m_cd) return false;
    const hs::MCIERROR error = m_cd->close();
    // The device is dropped even when its close fails, so device() then gives -1.
    m_cd.reset();
    return error == 0 || fail(error);
}

bool CCdPlayer::fail(hs::MCIERROR error) {
    m_error = true;
    // The MCI text is cut to 127 characters; when it is empty, message 197 is used instead.
    std::string text = hs::mciGetErrorString(error).substr(0, 127);
    if (text.empty()) text = kAnalogStrings.text(197);
    m_messages.show(text, kBuilderCaption, host::MB_OK | host::MB_ICONEXCLAMATION);
    return false;
}

}  // namespace builder::audio
