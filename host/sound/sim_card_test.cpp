// The simulated card on a test clock: what its CD player sounds and when,
// the notifications of play, stop and superseding, the multiplexer deciding
// what is recorded, the one recording device and unshared drives.
#include "host/sound/sim_card.h"

#include <gtest/gtest.h>

#include "host/drives/cd_drive.h"
#include "host/drives/drives.h"
#include "tests/test_support.h"

namespace host::sound {
namespace {

using namespace std::chrono_literals;

// Each message that dispatch hands over is kept in `seen` in arrival order, so the tests read
// notifications by index after a run.
class Window : public SoundWindow {
public:
    std::vector<SoundMessage> seen;

protected:
    void handle(const SoundMessage& m) override { seen.push_back(m); }
};

// An audio disc of two one-second tracks from mkdisc, attached as G:.
std::filesystem::path audioDisc() {
    const auto cue = testsupport::scratch() / "disc.cue";
    // Builds a two-track audio image with one second per track; a nonzero exit fails the test, but
    // the drive setup below still runs.
    const auto run = testsupport::runProgram("mkdisc", {"-k", "audio", "--audio-tracks", "2", "--track-seconds", "1",
                                                        "-o", cue.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Drives::ensureDefaults();
    EXPECT_EQ(Drives::setRawTarget('G', cue), ERROR_SUCCESS);
    // G: must be a CD drive backed by the image for openCdAudio('G') to succeed; a letter left
    // unset, such as Q, is refused.
    EXPECT_EQ(Drives::setType('G', DRIVE_CDROM), ERROR_SUCCESS);
    return cue;
}

// Members initialise in declaration order: the card is made from `clock`, and `header` points into
// `bytes`, so neither may move above what it uses.
struct Card {
    std::shared_ptr<ManualSoundClock> clock = std::make_shared<ManualSoundClock>();
    std::shared_ptr<SimulatedCard> card = SimulatedCard::create(clock);
    Window window;
    std::unique_ptr<WaveIn> in;
    // One second of CD audio is 176400 bytes (44100 frames × 2 channels × 2 bytes); three seconds
    // holds the two-second recording of the first test with room to spare.
    std::vector<BYTE> bytes = std::vector<BYTE>(176400 * 3);
    WAVEHDR header{bytes.data(), static_cast<DWORD>(bytes.size())};

    // The recording goes to `window`, so a returned buffer arrives there as a message; only this
    // one header is queued, so it fills until reset returns it.
    void record() {
        ASSERT_EQ(card->openWaveIn(audio::cdAudioFormat(), &window, &in), MMSYSERR_NOERROR);
        ASSERT_EQ(in->prepareHeader(&header), MMSYSERR_NOERROR);
        ASSERT_EQ(in->addBuffer(&header), MMSYSERR_NOERROR);
        ASSERT_EQ(in->start(), MMSYSERR_NOERROR);
    }
    // Advancing the clock first lets poll make exactly `d` worth of frames; dispatch then delivers
    // whatever the poll posted.
    void run(std::chrono::milliseconds d) {
        clock->advance(d);
        card->poll();
        window.dispatch();
    }
    // Selects wave-in source `item` (0 CD, 1 line, 2 microphone) alone.
    void select(int item) {
        std::unique_ptr<Mixer> mixer;
        ASSERT_EQ(card->openMixer(0, nullptr, &mixer), MMSYSERR_NOERROR);
        MixerLineInfo waveIn;
        MixerControlInfo mux;
        ASSERT_EQ(mixer->lineByComponentType(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &waveIn), MMSYSERR_NOERROR);
        ASSERT_EQ(mixer->controlByType(waveIn.lineId, MIXERCONTROL_CONTROLTYPE_MUX, &mux), MMSYSERR_NOERROR);
        // One value per multiplexer item, a single channel because the control is uniform; all
        // zeros except `item`, so only that source is recorded.
        std::vector<LONG> v(mux.multipleItems, 0);
        v[static_cast<std::size_t>(item)] = 1;
        ASSERT_EQ(mixer->setValues(mux.controlId, 1, mux.multipleItems, v), MMSYSERR_NOERROR);
    }
};

TEST(SimulatedCard, TheCdPlayerSoundsItsTrackAfterTheSeekAndReportsTheEnd) {
    const auto cue = audioDisc();
    Card c;
    c.select(0);
    c.record();
    std::unique_ptr<CdAudio> cd;
    ASSERT_EQ(c.card->openCdAudio('G', true, &cd), 0u);
    EXPECT_EQ(cd->trackCount(), 2u);
    // With the seek delay the one-second track ends at 1.2 s, so the first one-second run ends
    // before it and the second run sees it finish.
    ASSERT_EQ(cd->play(1, 2, &c.window), 0u);
    c.run(1s);
    EXPECT_TRUE(c.window.seen.empty()) << "the track lasts past the first second";
    c.run(1s);
    ASSERT_EQ(c.window.seen.size(), 1u);
    EXPECT_EQ(c.window.seen[0].message, MM_MCINOTIFY);
    EXPECT_EQ(c.window.seen[0].flags, MCI_NOTIFY_SUCCESSFUL);
    // Reset returns the partly filled buffer; the card keeps recording silence after the track, so
    // the buffer holds both seconds of the clock.
    ASSERT_EQ(c.in->reset(), MMSYSERR_NOERROR);
    ASSERT_EQ(c.window.dispatch(), 1u);
    EXPECT_EQ(c.header.dwBytesRecorded, 176400u * 2);
    // The recording: the seek's silence, then track 1 as the image holds it.
    std::string error;
    auto drive = cd::CdDrive::open(cue, &error);
    std::vector<BYTE> sector(2352);
    ASSERT_EQ(drive->readRaw(0, cd::RawMode::Cdda, sector.data()), ERROR_SUCCESS);
    // 200 ms at 44100 Hz is 8820 frames, × 4 bytes per stereo frame = 35280 bytes of silence.
    const std::size_t lead = 44100 * kSimulatedSeekDelayMs / 1000 * 4;
    EXPECT_TRUE(std::all_of(c.bytes.begin(), c.bytes.begin() + lead, [](BYTE b) { return b == 0; }));
    // The first raw sector (2352 bytes, 588 frames) must follow the lead exactly, which holds only
    // because the CD level starts at full volume.
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), c.bytes.begin() + lead));
}

// Keeps what each returned buffer holds and queues it again, as the
// builder's recorder does.
class Recorder : public SoundWindow {
public:
    // Points at the fixture's device pointer, which is filled only after this window is passed to
    // openWaveIn.
    std::unique_ptr<WaveIn>* in = nullptr;
    std::vector<BYTE> data;
    std::vector<DWORD> notifications;

protected:
    void handle(const SoundMessage& m) override {
        if (m.message == MM_MCINOTIFY) notifications.push_back(m.flags);
        if (m.message != MM_WIM_DATA) return;
        // Keeps the returned bytes, then queues the same header again so recording goes on without
        // a gap.
        data.insert(data.end(), m.header->lpData, m.header->lpData + m.header->dwBytesRecorded);
        (*in)->addBuffer(m.header);
    }
};

TEST(SimulatedCard, PausedPlayerAndRecorderGoOnWhereTheyStopped) {
    const auto cue = audioDisc();
    Card c;
    c.select(0);
    Recorder w;
    w.in = &c.in;
    std::vector<BYTE> bytes(176400);
    WAVEHDR header{bytes.data(), static_cast<DWORD>(bytes.size())};
    ASSERT_EQ(c.card->openWaveIn(audio::cdAudioFormat(), &w, &c.in), MMSYSERR_NOERROR);
    ASSERT_EQ(c.in->prepareHeader(&header), MMSYSERR_NOERROR);
    ASSERT_EQ(c.in->addBuffer(&header), MMSYSERR_NOERROR);
    ASSERT_EQ(c.in->start(), MMSYSERR_NOERROR);
    std::unique_ptr<CdAudio> cd;
    ASSERT_EQ(c.card->openCdAudio('G', true, &cd), 0u);
    EXPECT_EQ(cd->resume(), MCIERR_NONAPPLICABLE_FUNCTION) << "nothing paused";
    ASSERT_EQ(cd->play(1, 2, &w), 0u);
    auto run = [&](std::chrono::milliseconds d) {
        c.clock->advance(d);
        c.card->poll();
        w.dispatch();
    };
    auto pause = [&] {
        ASSERT_EQ(cd->pause(), 0u);
        ASSERT_EQ(c.in->stop(), MMSYSERR_NOERROR);
    };
    auto resume = [&] {
        ASSERT_EQ(c.in->start(), MMSYSERR_NOERROR);
        ASSERT_EQ(cd->resume(), 0u);
    };
    // 100 ms is half of the 200 ms seek, so the pause lands before any track sound.
    run(100ms);  // paused during the seek
    pause();
    w.dispatch();
    // 100 ms is 4410 frames × 4 bytes; stopping the device returns the partly filled buffer.
    EXPECT_EQ(w.data.size(), 4410u * 4) << "the buffer being filled comes back with what it holds";
    run(2s);
    EXPECT_EQ(w.data.size(), 4410u * 4) << "nothing is recorded while paused";
    EXPECT_TRUE(w.notifications.empty()) << "a paused track does not end";
    EXPECT_EQ(cd->pause(), MCIERR_NONAPPLICABLE_FUNCTION) << "already paused";
    resume();
    // A sector lasts 1/75 s, about 13.3 ms, so 710 ms does not fall on a sector boundary.
    run(710ms);  // paused again in the middle of a sector
    pause();
    run(3s);
    resume();
    run(2s);
    ASSERT_EQ(c.in->reset(), MMSYSERR_NOERROR);
    w.dispatch();
    // The seek's silence, then the whole track once.
    std::string error;
    auto drive = cd::CdDrive::open(cue, &error);
    std::vector<BYTE> track;
    for (std::uint32_t lba = 0; lba < 75; ++lba) {
        std::vector<BYTE> sector(2352);
        ASSERT_EQ(drive->readRaw(lba, cd::RawMode::Cdda, sector.data()), ERROR_SUCCESS);
        track.insert(track.end(), sector.begin(), sector.end());
    }
    // The lead is still 200 ms in all although the first pause came 100 ms into the seek, so the
    // rest of the seek resumes too.
    const std::size_t lead = 44100 * kSimulatedSeekDelayMs / 1000 * 4;
    // Checked first so the comparisons below never read past the recorded data.
    ASSERT_GE(w.data.size(), lead + track.size());
    EXPECT_TRUE(std::all_of(w.data.begin(), w.data.begin() + lead, [](BYTE b) { return b == 0; }));
    // 75 sectors are exactly one second of track; a skipped or repeated sector across the pauses
    // would break this match.
    EXPECT_TRUE(std::equal(track.begin(), track.end(), w.data.begin() + lead));
    EXPECT_EQ(w.notifications, std::vector<DWORD>{MCI_NOTIFY_SUCCESSFUL});
}

TEST(SimulatedCard, StopAndANewPlayNotifyAndAnUnselectedInputRecordsSilence) {
    audioDisc();
    Card c;
    c.select(2);  // the microphone: the CD is not recorded
    c.record();
    std::unique_ptr<CdAudio> cd;
    ASSERT_EQ(c.card->openCdAudio('G', true, &cd), 0u);
    ASSERT_EQ(cd->play(1, 0, &c.window), 0u);
    // The second play replaces the first, which is notified as superseded; stop then aborts the
    // second, and both notifications arrive in that order.
    c.run(500ms);
    ASSERT_EQ(cd->play(2, 0, &c.window), 0u);
    ASSERT_EQ(cd->stop(), 0u);
    c.run(10ms);
    ASSERT_EQ(c.window.seen.size(), 2u);
    EXPECT_EQ(c.window.seen[0].flags, MCI_NOTIFY_SUPERSEDED);
    EXPECT_EQ(c.window.seen[1].flags, MCI_NOTIFY_ABORTED);
    // The multiplexer selects only the microphone, so the CD's sound must not reach the recording.
    EXPECT_TRUE(std::all_of(c.bytes.begin(), c.bytes.begin() + c.header.dwBytesRecorded, [](BYTE b) { return b == 0; }));
    EXPECT_GT(c.header.dwBytesRecorded, 0u);
    // The disc has two tracks, so track 3 is out of range.
    EXPECT_EQ(cd->play(3, 0, &c.window), MCIERR_OUTOFRANGE);
}

TEST(SimulatedCard, OneRecorderAtATimeAndUnsharedDrives) {
    audioDisc();
    Card c;
    c.record();
    std::unique_ptr<WaveIn> second;
    EXPECT_EQ(c.card->openWaveIn(audio::cdAudioFormat(), nullptr, &second), MMSYSERR_ALLOCATED);
    // Close is refused while a buffer is still queued; reset must return it first.
    EXPECT_EQ(c.in->close(), WAVERR_STILLPLAYING) << "a buffer is still queued";
    ASSERT_EQ(c.in->reset(), MMSYSERR_NOERROR);
    ASSERT_EQ(c.in->close(), MMSYSERR_NOERROR);
    c.in.reset();
    EXPECT_EQ(c.card->openWaveIn(audio::cdAudioFormat(), nullptr, &second), MMSYSERR_NOERROR);

    std::unique_ptr<CdAudio> unshared, shared;
    ASSERT_EQ(c.card->openCdAudio('G', false, &unshared), 0u);
    // An unshared open holds the drive; a later shareable open is refused until that handle is
    // destroyed.
    EXPECT_EQ(c.card->openCdAudio('G', true, &shared), MCIERR_MUST_USE_SHAREABLE);
    unshared.reset();
    EXPECT_EQ(c.card->openCdAudio('G', true, &shared), 0u);
    EXPECT_EQ(c.card->openCdAudio('Q', true, &unshared), MCIERR_INVALID_DEVICE_NAME);
}

}  // namespace
}  // namespace host::sound
