// The audio tracks of an analog build: each track played by the source
// drive's CD player and recorded through the sound card, with the mixer's
// levels applied and its peak meter shown on the page.
#include "builder/audio/analog_strings.h"
#include "builder/cd/cd_strings.h"
#include "builder/engine/build_engine.h"
#include "builder/engine/engine_strings.h"
#include "host/drives/dos_path.h"

namespace builder::engine {

namespace hs = host::sound;

namespace {
constexpr std::chrono::milliseconds kMeterPeriod{100};
}  // namespace

// The window the sound devices report to: capture messages go to the
// capture, and the recorder's 0x7E8 aborts the build.
class BuildEngine::CaptureWindow : public hs::SoundWindow {
public:
    explicit CaptureWindow(BuildEngine& engine) : m_engine(engine) {}

protected:
    void handle(const hs::SoundMessage& message) override {
        if (message.message == audio::kCaptureAbortedMessage) m_engine.Cancel();
        else if (m_engine.m_capture) m_engine.m_capture->handle(message);
    }

private:
    BuildEngine& m_engine;
};

BuildEngine::~BuildEngine() = default;

bool BuildEngine::openAnalog(BuildJob& job) {
    if (!m_ctx.card) m_ctx.card = hs::soundCard();
    if (!m_captureWindow) m_captureWindow = std::make_shared<CaptureWindow>(*this);
    m_capture = std::make_unique<audio::CAnalogCapture>(m_ctx.messages, m_ctx.converter, m_ctx.card);
    const audio::AnalogJob analog{job.disc.driveNumber, job.targetFormat, job.preCache, job.bytesPerCdFrame};
    if (m_capture->open(analog, m_captureWindow.get(), [this] { pump(); })) return true;
    m_capture.reset();
    return false;
}

void BuildEngine::captureAudioTracks(BuildJob& job) {
    audio::CMixer mixer(m_ctx.messages, m_ctx.card);
    if (!m_capture || !mixer.open(m_captureWindow.get())) {
        Cancel();
        return;
    }
    const bool meter = mixer.findPeakMeter();
    mixer.applyJobLevels(job.levels);
    m_capture->resetCaptured();
    auto lastMeter = m_ctx.card->clock().now();
    m_capture->setPump([&] {
                        pump();
                        const auto now = m_ctx.card->clock().now();
                        if (meter && now - lastMeter >= kMeterPeriod) {
                            lastMeter = now;
                            const audio::PeakLevels levels = mixer.readPeakMeter();
                            m_ctx.page.showLevels(levels.left, levels.right);
                        }
                    });
    int number = 0;
    for (std::size_t k = 0; k < job.disc.trackCount && !m_cancelled; ++k) {
        if (!job.disc.tracks[k].isAudio()) continue;
        m_ctx.access.WaitForDisc(m_source);
        m_ctx.page.setAudioStatus(kEngineStrings.format(200, {++number, job.audioTrackCount}));
        m_ctx.page.startTrack(job, k, number);
        if (!captureOne(job, k)) Cancel();
    }
    if (!m_cancelled) m_ctx.page.setAudioStatus(kEngineStrings.text(202));
    mixer.close();
    m_capture->close();
    m_capture.reset();
}

bool BuildEngine::captureOne(BuildJob& job, std::size_t k) {
    const container::TrackEntry& t = job.disc.tracks[k];
    const std::filesystem::path& target = m_tempWavs[k];
    if (target.empty()) return false;
    // A pause between two tracks holds the next one back.
    if (!waitWhilePaused()) return true;
    m_trackBase = job.sectorsRead;
    m_captureBase = m_capture->capturedFrames();
    m_trackLength = t.end - t.start;
    m_audioState = 3;
    const auto track = static_cast<host::DWORD>(job.disc.firstTrack + k);
    const bool captured = m_capture->captureTrack(track, target);
    m_audioState = 0;
    if (!captured) {
        m_capture->stop(true);
        return false;
    }
    if (m_cancelled) {
        m_capture->stop(true);
        return true;
    }
    const bool stopped = m_capture->stop(false);  // stores the last buffer
    const std::uint32_t frames = capturedInTrack();
    job.sectorsRead = m_trackBase + frames;
    job.audioBytesDone += frames * container::kRawSectorBytes;
    // The drive stopped sounding before the track's end (a lost disc, an
    // unreadable sector): the WAV file is short, and the person is told.
    if (stopped && frames < m_trackLength) job.cutTracks.push_back({k + 1, frames, m_trackLength});
    return stopped;
}

std::uint32_t BuildEngine::capturedInTrack() const {
    if (!m_capture) return 0;
    const std::uint64_t frames = m_capture->capturedFrames() - m_captureBase;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, m_trackLength));
}

}  // namespace builder::engine
