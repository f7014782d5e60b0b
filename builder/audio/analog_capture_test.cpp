// Analog capture through the simulated card, on a test clock: a track of an
// image-backed disc recorded direct and pre-cached (the WAV file holds the
// track after a lead-in found by cross-correlation), the temporary file's
// life, cancelling, a card whose CD cable goes to the line input, and the
// CD player's and recorder's refusals.
#include "builder/audio/analog_capture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "builder/audio/analog_strings.h"
#include "builder/audio/audio_format.h"
#include "builder/audio/mixer.h"
#include "common/product_key.h"
#include "builder/cd/cd_test_support.h"
#include "host/audio/convert_buffer.h"
#include "host/drives/cd_drive.h"
#include "host/sound/sim_card.h"
#include "tests/test_support.h"

namespace builder::audio {
namespace {

namespace fs = std::filesystem;
namespace hs = host::sound;
using host::audio::WaveFormat;

constexpr char kLetter = 'G';
// Drive numbers count from 1 for A:, so 'G' - 0x40 gives 7.
constexpr int kDrive = kLetter - 0x40;

// The owner window: forwards device messages to the capture and counts 0x7E8.
class Owner : public hs::SoundWindow {
public:
    CAnalogCapture* capture = nullptr;
    int aborted = 0;

protected:
    // Abort messages are only counted; every other message goes to the capture once Fixture has
    // linked it.
    void handle(const hs::SoundMessage& m) override {
        if (m.message == kCaptureAbortedMessage) ++aborted;
        else if (capture) capture->handle(m);
    }
};

std::vector<std::int16_t> samples(const std::string& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) | bytes[2 * i + 1] << 8);
    return out;
}

// The frame offset (0..maxOffset) at which `reference` (channel 0 of
// interleaved `channels`) best matches `recording`, by cross-correlation of
// a stretch from the reference's middle.
std::size_t bestOffset(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& reference,
                       std::size_t channels, std::size_t maxOffset) {
    // The comparison stretch is 2000 frames starting one third of the way into the reference.
    const std::size_t from = reference.size() / channels / 3, length = 2000;
    double best = -1e300;
    std::size_t bestAt = 0;
    for (std::size_t o = 0; o <= maxOffset; ++o) {
        double sum = 0;
        for (std::size_t i = 0; i < length; ++i)
            sum += double(reference[(from + i) * channels]) * recording[(from + o + i) * channels];
        // The strict > keeps the earliest offset when two offsets tie.
        if (sum > best) best = sum, bestAt = o;
    }
    return bestAt;
}

struct Fixture {
    // The image is a disc with two audio tracks of 1.5 seconds each.
    fs::path cue = cd::testing::makeDisc("audio", {"--audio-tracks", "2", "--track-seconds", "1.5"});
    std::shared_ptr<hs::ManualSoundClock> clock = std::make_shared<hs::ManualSoundClock>();
    std::shared_ptr<hs::SimulatedCard> card;
    host::ScriptedMessageBox messages;
    ScriptedConversionProgress progress;
    CAudioConverter converter{messages, progress};
    Owner owner;
    CAnalogCapture capture;
    fs::path wav = testsupport::scratch() / "IMAGE_1.WAV";

    explicit Fixture(hs::SimulatedCardLayout layout = {})
        : card(hs::SimulatedCard::create(clock, layout)), capture(messages, converter, card) {
        cd::testing::attach(kLetter, cue);
        owner.capture = &capture;
    }
    // Track `n`'s audio as the image holds it.
    std::string track(int n) {
        std::string error;
        auto drive = host::cd::CdDrive::open(cue, &error);
        host::cd::Toc toc;
        EXPECT_EQ(drive->readToc(&toc), host::ERROR_SUCCESS);
        const std::uint32_t start = toc.tracks[n - 1].startLba;
        // A track ends where the next one starts, or at the lead-out for the last track: with n=2
        // of 2, end is leadOutLba.
        const std::uint32_t end = n < static_cast<int>(toc.tracks.size()) ? toc.tracks[n].startLba : toc.leadOutLba;
        // Raw CD audio sectors are 2352 bytes each.
        std::string out((end - start) * 2352, '\0');
        for (std::uint32_t lba = start; lba < end; ++lba)
            drive->readRaw(lba, host::cd::RawMode::Cdda, reinterpret_cast<unsigned char*>(&out[(lba - start) * 2352]));
        return out;
    }
    std::string wavData(std::size_t header = 58) { return testsupport::readFile(wav).substr(header); }
};

TEST(AnalogCapture, RecordsTheTrackAfterALeadInDirectAndPreCached) {
    struct Case {
        bool preCache;
        WaveFormat format;
    };
    // The cases are CD audio direct and pre-cached, 22050 Hz mono direct, and 22050 Hz stereo
    // pre-cached.
    const Case cases[] = {{false, host::audio::cdAudioFormat()}, {true, host::audio::cdAudioFormat()},
                          {false, host::audio::pcmFormat(22050, 16, 1)}, {true, host::audio::pcmFormat(22050, 16, 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pre-cache " << c.preCache << ", rate " << c.format.samplesPerSec
                                        << ", channels " << c.format.channels);
        Fixture f;
        ASSERT_TRUE(f.capture.open({kDrive, c.format, c.preCache, BytesPerCdFrame(c.format)}, &f.owner));
        f.capture.resetCaptured();
        // The temporary file exists while the track plays, beside the WAV file.
        bool sawTemp = false;
        f.capture.captureTrack(2, f.wav);
        // This check runs after captureTrack but before stop, while a pre-cached capture's
        // temporary file should still exist.
        for (const auto& e : fs::directory_iterator(f.wav.parent_path()))
            sawTemp |= e.path().filename().string().rfind("vc", 0) == 0;
        EXPECT_EQ(sawTemp, c.preCache);
        // After stop no file starting with "vc" may remain in either mode.
        ASSERT_TRUE(f.capture.stop(false));
        EXPECT_EQ(f.owner.aborted, 0);
        for (const auto& e : fs::directory_iterator(f.wav.parent_path()))
            EXPECT_NE(e.path().filename().string().rfind("vc", 0), 0u) << "temporary file left: " << e.path();
        EXPECT_TRUE(f.messages.shown().empty());

        // Reference: the track as the target format holds it.
        std::vector<BYTE> converted;
        const std::string raw = f.track(2);
        // The reference is the raw track converted to the case's format, so both sides are
        // compared in the same format.
        ASSERT_EQ(host::audio::convertBuffer(host::audio::cdAudioFormat(), c.format,
                                             {reinterpret_cast<const BYTE*>(raw.data()), raw.size()}, &converted),
                  0u);
        const auto reference = samples(std::string(converted.begin(), converted.end()));
        const auto recording = samples(f.wavData());
        const std::size_t ch = c.format.channels, rate = c.format.samplesPerSec;
        // The lead-in is the number of frames recorded while the simulated seek runs: rate times
        // the delay in seconds.
        const std::size_t leadIn = rate * hs::kSimulatedSeekDelayMs / 1000;
        // Offsets up to half a second of frames are searched.
        const std::size_t offset = bestOffset(recording, reference, ch, rate / 2);
        EXPECT_NEAR(double(offset), double(leadIn), 2.0) << "lead-in of the recording";
        // The rest matches the track (exactly for CD audio, within the resampler's error otherwise).
        ASSERT_GE(recording.size(), (offset * ch) + reference.size() * 9 / 10);
        double diff = 0, power = 0;
        // Only the first 90% of the reference is compared, which leaves room for a shorter tail in
        // the recording.
        const std::size_t n = reference.size() * 9 / 10;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = double(recording[offset * ch + i]) - reference[i];
            diff += d * d, power += double(reference[i]) * reference[i];
        }
        // CD audio needs no conversion, so it must match exactly; other formats must keep the
        // error energy below 1e-3 of the signal energy.
        if (c.format == host::audio::cdAudioFormat()) EXPECT_EQ(diff, 0.0);
        else EXPECT_LT(diff / power, 1e-3);
        // The lead-in frames are counted as well, so the total exceeds the track's sector count.
        EXPECT_GT(f.capture.capturedFrames(), raw.size() / 2352) << "the lead-in counts too";
    }
}

TEST(AnalogCapture, CancelDeletesBothFilesAndSendsTheAbortMessage) {
    for (bool preCache : {false, true}) {
        SCOPED_TRACE(preCache);
        Fixture f;
        fs::path temp;
        int pumps = 0;
        // Cancel half a second into the track, as the build's Cancel does.
        CAnalogCapture* capture = &f.capture;
        // The pump runs once per loop pass; with the 10 ms dispatch period, the 50th call comes
        // about 500 ms into the track.
        ASSERT_TRUE(f.capture.open({kDrive, host::audio::cdAudioFormat(), preCache, 2352}, &f.owner, [&] {
            if (++pumps == 50) {
                // The temporary path is read before stop, because stop(true) deletes that file.
                temp = capture->recorder().temporaryPath();
                EXPECT_TRUE(fs::exists(preCache ? temp : f.wav));
                capture->abort();
            }
        }));
        // An abort still makes captureTrack return true, since the loop simply ends.
        ASSERT_TRUE(f.capture.captureTrack(1, f.wav));
        // stop(true) returns the recorder's finish(cancel), which is false for a cancelled
        // capture.
        EXPECT_FALSE(f.capture.stop(true));
        EXPECT_EQ(f.owner.aborted, 1);
        EXPECT_FALSE(fs::exists(f.wav));
        if (preCache) {
            EXPECT_FALSE(fs::exists(temp));
        }
    }
}

TEST(AnalogCapture, CancellingThePreCacheConversionDeletesBothFiles) {
    Fixture f;
    // Cancellation happens on the first progress pump of the pre-cache conversion, and the
    // scripted OK confirms it.
    f.progress.cancelOnPump(1);
    f.messages.answer(host::IDOK);  // "Click OK to confirm cancelling the cache operation."
    // Half of CD audio's rate at the same sample size and channels gives 1176 bytes per CD frame,
    // half of 2352.
    ASSERT_TRUE(f.capture.open({kDrive, host::audio::pcmFormat(22050, 16, 2), true, 1176}, &f.owner));
    ASSERT_TRUE(f.capture.captureTrack(1, f.wav));
    const fs::path temp = f.capture.recorder().temporaryPath();
    // Even without a cancel request, stop reports failure because the conversion was cancelled.
    EXPECT_FALSE(f.capture.stop(false));
    EXPECT_EQ(f.owner.aborted, 1);
    EXPECT_FALSE(fs::exists(f.wav));
    EXPECT_FALSE(fs::exists(temp));
}

TEST(AnalogCapture, ACardWithoutCdInputRecordsTheLineInputAndTheInputLevelScales) {
    // This card layout has no speakers and no CD input.
    Fixture f({.speakers = false, .cdInput = false});
    CMixer mixer(f.messages, f.card);
    ASSERT_TRUE(mixer.open(&f.owner));
    EXPECT_FALSE(mixer.outputIsSpeakers());
    ASSERT_TRUE(mixer.inputVolume());
    ASSERT_TRUE(mixer.set(mixer.inputVolume().id, 0x8000));
    // The CD player's routing finds no CD or auxiliary source on the output
    // and says so; the open goes on.
    f.messages.answer(host::IDOK);
    ASSERT_TRUE(f.capture.open({kDrive, host::audio::cdAudioFormat(), false, 2352}, &f.owner));
    EXPECT_EQ(f.messages.shown().back().text, kAnalogStrings.text(173));
    ASSERT_TRUE(f.capture.captureTrack(1, f.wav));
    ASSERT_TRUE(f.capture.stop(false));
    const auto reference = samples(f.track(1));
    const auto recording = samples(f.wavData());
    // There are 44100 frames per second of seek delay; the recording is stereo, so sample indices
    // are doubled below.
    const std::size_t offset = 44100 * hs::kSimulatedSeekDelayMs / 1000;
    ASSERT_GT(recording.size(), offset * 2 + reference.size() / 2);
    for (std::size_t i = 0; i < reference.size() / 2; i += 97)
        ASSERT_EQ(recording[offset * 2 + i], reference[i] * 0x8000 / 0xFFFF) << "sample " << i;
    EXPECT_TRUE(mixer.close());
}

TEST(AnalogCapture, RefusalsOfThePlayerAndTheRecorder) {
    Fixture f;
    // Another program holds the drive unshared: 177, Retry, then Cancel.
    std::unique_ptr<hs::CdAudio> other;
    ASSERT_EQ(f.card->openCdAudio(kLetter, false, &other), 0u);
    // The scripted Retry and then Cancel produce two messages before open gives up.
    f.messages.answer({host::IDRETRY, host::IDCANCEL});
    CCdPlayer player(f.messages, f.card);
    EXPECT_FALSE(player.open(kDrive));
    ASSERT_EQ(f.messages.shown().size(), 2u);
    EXPECT_EQ(f.messages.shown()[0].text, kAnalogStrings.text(177));
    other.reset();
    // A drive that is no CD drive: 222 with its letter.
    f.messages.answer(host::IDOK);
    // 'Q' - 0x40 is drive 17, which is not a CD drive.
    EXPECT_FALSE(player.open('Q' - 0x40));
    EXPECT_EQ(f.messages.shown().back().text, kAnalogStrings.format(222, {'Q'}));
    // The recording input in use: 178 with Retry / Cancel.
    std::unique_ptr<hs::WaveIn> recorder;
    // The test holds the recording input itself, so open succeeds and the refusal comes only when
    // captureTrack starts the recorder.
    ASSERT_EQ(f.card->openWaveIn(host::audio::cdAudioFormat(), nullptr, &recorder), 0u);
    f.messages.answer(host::IDCANCEL);
    ASSERT_TRUE(f.capture.open({kDrive, host::audio::cdAudioFormat(), false, 2352}, &f.owner));
    EXPECT_FALSE(f.capture.captureTrack(1, f.wav));
    EXPECT_EQ(f.messages.shown().back().text, kAnalogStrings.text(178));
    // No recording device at all: 196.
    CWaveRecorder none(f.messages, f.converter, hs::openNoCard());
    f.messages.answer(host::IDOK);
    EXPECT_FALSE(none.open(host::audio::cdAudioFormat()));
    EXPECT_EQ(f.messages.shown().back().text, kAnalogStrings.text(196));
}

}  // namespace
}  // namespace builder::audio

namespace builder::audio {
namespace {

TEST(Mixer, OpenSelectsTheCdInputAloneAndCloseRestoresTheSelection) {
    auto card = host::sound::SimulatedCard::create(std::make_shared<host::sound::ManualSoundClock>());
    host::ScriptedMessageBox messages;
    std::unique_ptr<host::sound::Mixer> other;
    ASSERT_EQ(card->openMixer(0, nullptr, &other), 0u);
    host::sound::MixerLineInfo waveIn;
    host::sound::MixerControlInfo mux;
    ASSERT_EQ(other->lineByComponentType(host::sound::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &waveIn), 0u);
    ASSERT_EQ(other->controlByType(waveIn.lineId, host::sound::MIXERCONTROL_CONTROLTYPE_MUX, &mux), 0u);
    // Selecting entries 2 and 3 of the mux stands in for a selection the user made beforehand.
    ASSERT_EQ(other->setValues(mux.controlId, 1, 3, {0, 1, 1}), 0u);  // line and microphone
    auto selection = [&] {
        std::vector<LONG> v;
        EXPECT_EQ(other->getValues(mux.controlId, 1, 3, &v), 0u);
        return v;
    };
    Owner owner;
    CMixer mixer(messages, card);
    ASSERT_TRUE(mixer.open(&owner));
    // After open, only the first entry is selected.
    EXPECT_EQ(selection(), (std::vector<LONG>{1, 0, 0}));
    EXPECT_TRUE(mixer.outputIsSpeakers());
    // A change made elsewhere reaches the mixer's window.
    ASSERT_TRUE(mixer.inputVolume());
    ASSERT_EQ(other->setValues(mixer.inputVolume().id, 1, 0, {0x1234}), 0u);
    EXPECT_EQ(mixer.get(mixer.inputVolume().id), 0x1234);
    EXPECT_TRUE(mixer.close());
    // After close, the earlier selection is back.
    EXPECT_EQ(selection(), (std::vector<LONG>{0, 1, 1}));
    EXPECT_TRUE(messages.shown().empty());
}

TEST(Mixer, TheJobsLevelsComeFromTheRegistryWhenNotLoaded) {
    auto card = host::sound::SimulatedCard::create(std::make_shared<host::sound::ManualSoundClock>());
    host::ScriptedMessageBox messages;
    common::readBuilderDword(kPlayFadeValue);
    // The value written here is what the job's master level should come from.
    ASSERT_TRUE(common::writeProductDword(kPlayFadeValue, 0x2000));
    CMixer mixer(messages, card);
    ASSERT_TRUE(mixer.open(nullptr));
    // Starting from waveOut 0x3000 and zeros elsewhere, waveOut stays, master takes 0x2000 from
    // the registry, and cdInput ends at 0xFFFF.
    MixerLevels levels{0x3000, 0, 0};
    mixer.applyJobLevels(levels);
    EXPECT_EQ(levels.waveOut, 0x3000u);
    EXPECT_EQ(levels.cdInput, 0xFFFFu);
    EXPECT_EQ(levels.master, 0x2000u);
    EXPECT_EQ(mixer.get(mixer.waveOutVolume().id), 0x3000);
    EXPECT_EQ(mixer.get(mixer.outputVolume().id), 0x2000);
    // The peak meter follows what the input hears: silence here.
    ASSERT_TRUE(mixer.findPeakMeter());
    // The simulated input hears silence here, so the left peak is 0.
    EXPECT_EQ(mixer.readPeakMeter().left, 0);
}

}  // namespace
}  // namespace builder::audio
