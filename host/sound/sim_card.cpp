// The simulated card's recording device, CD player and clock-driven sound.
#include "host/sound/sim_card.h"

#include <algorithm>

#include "host/sound/sim_card_state.h"

namespace host::sound {

namespace {

// Frames per second of CD audio; each frame is two 16-bit samples.
constexpr std::uint64_t kRate = 44100;
// 588 frames × 4 bytes fill exactly one 2352-byte raw sector.
constexpr std::uint64_t kFramesPerSector = 588;
constexpr std::size_t kSectorBytes = 2352;
// At most 100 ms of audio is made per pass of poll's loop.
constexpr std::uint64_t kChunkFrames = 4410;

std::uint64_t framesAt(std::chrono::nanoseconds since) {
    if (since.count() <= 0) return 0;
    // The 128-bit product keeps nanoseconds × 44100 from overflowing. For example, 10 ms gives 441
    // frames and 1 s gives 44100. Negative or zero spans give 0.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(since.count()) * kRate / 1000000000u);
}

class SimWaveIn : public QueuedWaveIn {
public:
    SimWaveIn(std::shared_ptr<SimulatedCard> card, const audio::WaveFormat& format, SoundWindow* owner)
        : QueuedWaveIn(format, owner), m_card(std::move(card)) {}
    ~SimWaveIn() override {
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        // Unregisters only if the card still points at this device, so poll stops delivering to
        // it.
        if (s.waveIn == this) s.waveIn = nullptr;
    }
    // The card catches up first, so recording starts and stops at the clock's now.
    MMRESULT start() override {
        // poll takes the card's mutex itself. It runs before QueuedWaveIn takes the device's
        // mutex, keeping the order poll uses: card lock, then device lock inside deliver.
        m_card->poll();
        return QueuedWaveIn::start();
    }
    MMRESULT stop() override {
        m_card->poll();
        return QueuedWaveIn::stop();
    }
    MMRESULT reset() override {
        m_card->poll();
        return QueuedWaveIn::reset();
    }

private:
    std::shared_ptr<SimulatedCard> m_card;
};

class SimCdAudio : public CdAudio {
public:
    SimCdAudio(std::shared_ptr<SimulatedCard> card, char letter, bool shareable, std::shared_ptr<cd::CdDrive> drive,
               cd::Toc toc, DWORD id)
        : m_card(std::move(card)), m_letter(letter), m_shareable(shareable), m_drive(std::move(drive)),
          m_toc(std::move(toc)), m_id(id) {}
    ~SimCdAudio() override { close(); }

    DWORD deviceId() const override { return m_id; }
    DWORD trackCount() const override { return static_cast<DWORD>(m_toc.tracks.size()); }
    DWORD firstTrack() const override { return m_toc.firstTrack; }

    MCIERROR play(DWORD from, DWORD to, SoundWindow* notify) override {
        if (m_closed) return MCIERR_INVALID_DEVICE_ID;
        const auto start = trackStart(from);
        // A `to` of 0 plays to the lead-out. An unknown track number gives nullopt, and the play
        // is refused.
        const auto end = to == 0 ? std::optional<std::uint32_t>(m_toc.leadOutLba) : trackStart(to);
        if (!start || !end || *end <= *start) return MCIERR_OUTOFRANGE;
        // Polls before taking the lock, because poll locks the same mutex. Catching up here also
        // makes the old play end at the clock's now before it is replaced.
        m_card->poll();
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        // One play runs per card: a play by any device replaces the current one, and that play's
        // window gets a superseded notice.
        if (s.play && s.play->notify) s.play->notify->post({MM_MCINOTIFY, s.play->device, MCI_NOTIFY_SUPERSEDED});
        const std::uint64_t now = framesAt(m_card->clock().now() - s.epoch);
        // The first sound comes after the simulated seek delay, converted into frames.
        s.play = SimulatedCard::Play{m_id, m_drive, *start, *end, now + framesAt(kSimulatedSeekDelay), notify};
        return 0;
    }
    MCIERROR stop() override {
        if (m_closed) return MCIERR_INVALID_DEVICE_ID;
        m_card->poll();
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        // Only a play this device started is stopped; another device's play continues.
        if (s.play && s.play->device == m_id) {
            if (s.play->notify) s.play->notify->post({MM_MCINOTIFY, m_id, MCI_NOTIFY_ABORTED});
            s.play.reset();
        }
        return 0;
    }
    // The play keeps its place as frames from its first sound (negative
    // while the drive still seeks), so resuming continues sample for sample.
    MCIERROR pause() override {
        if (m_closed) return MCIERR_INVALID_DEVICE_ID;
        m_card->poll();
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        if (!s.play || s.play->device != m_id || s.play->paused) return MCIERR_NONAPPLICABLE_FUNCTION;
        const std::uint64_t now = framesAt(m_card->clock().now() - s.epoch);
        // Example: with startFrame 1000 and now 800, pausedAt is -200 because the drive is still
        // seeking.
        s.play->pausedAt = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(s.play->startFrame);
        s.play->paused = true;
        return 0;
    }
    MCIERROR resume() override {
        if (m_closed) return MCIERR_INVALID_DEVICE_ID;
        m_card->poll();
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        if (!s.play || s.play->device != m_id || !s.play->paused) return MCIERR_NONAPPLICABLE_FUNCTION;
        const std::uint64_t now = framesAt(m_card->clock().now() - s.epoch);
        // Continuing the example, resuming at frame 5000 sets startFrame to 5200, so the remaining
        // 200 frames of seek still happen.
        s.play->startFrame = static_cast<std::uint64_t>(static_cast<std::int64_t>(now) - s.play->pausedAt);
        s.play->paused = false;
        return 0;
    }
    MCIERROR close() override {
        if (m_closed) return 0;
        // stop posts an aborted notice for this device's play before the drive is released.
        stop();
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        m_closed = true;
        // Erases one entry for the letter, then the exclusive claim if this open held one.
        if (auto it = s.openDrives.find(m_letter); it != s.openDrives.end()) s.openDrives.erase(it);
        if (!m_shareable) s.exclusiveDrives.erase(m_letter);
        return 0;
    }

private:
    std::optional<std::uint32_t> trackStart(DWORD number) const {
        for (const auto& t : m_toc.tracks)
            if (t.number == number) return t.startLba;
        return std::nullopt;
    }

    std::shared_ptr<SimulatedCard> m_card;
    char m_letter;
    bool m_shareable;
    std::shared_ptr<cd::CdDrive> m_drive;
    cd::Toc m_toc;
    DWORD m_id;
    bool m_closed = false;
};

// Makes one chunk of the CD player's analog output (silence when idle) and
// ends the play, with its notification, at its last sector or at the first
// sector that does not sound (a data sector, an unreadable one).
void playChunk(SimulatedCard::State& s, std::uint64_t first, std::uint64_t count, std::vector<std::int16_t>& out) {
    // Interleaved stereo, all zero: the chunk stays silent unless a sounding frame overwrites it.
    out.assign(count * 2, 0);
    if (!s.play) return;
    auto& p = *s.play;
    if (p.paused) return;
    // Checks s.play on each frame because the play can end part way through; the rest of the chunk
    // stays silent.
    for (std::uint64_t i = 0; i < count && s.play; ++i) {
        const std::uint64_t frame = first + i;
        // Frames before the first sound are the seek.
        if (frame < p.startFrame) continue;
        const std::uint64_t played = frame - p.startFrame;
        // Example: after 1000 frames played, the frame lies in sector p.lba + 1, at byte (1000 −
        // 588) × 4 = 1648 within it.
        const std::uint32_t lba = p.lba + static_cast<std::uint32_t>(played / kFramesPerSector);
        bool sounds = lba < p.end;
        // The last sector read is kept with its number, so each sector is read once per 588
        // frames; ~0u marks that nothing is kept.
        if (sounds && s.sectorLba != lba) {
            s.sector.assign(kSectorBytes, 0);
            sounds = p.drive->readRaw(lba, cd::RawMode::Cdda, s.sector.data()) == ERROR_SUCCESS;
            s.sectorLba = sounds ? lba : ~0u;
        }
        // Reaching p.end, or a sector the drive could not read as audio, ends the play as
        // successful.
        if (!sounds) {
            if (p.notify) p.notify->post({MM_MCINOTIFY, p.device, MCI_NOTIFY_SUCCESSFUL});
            s.play.reset();
            s.sectorLba = ~0u;
            break;
        }
        const std::size_t at = (played % kFramesPerSector) * 4;
        // Each frame is little-endian, left sample then right.
        out[i * 2] = static_cast<std::int16_t>(s.sector[at] | s.sector[at + 1] << 8);
        out[i * 2 + 1] = static_cast<std::int16_t>(s.sector[at + 2] | s.sector[at + 3] << 8);
    }
}

// What the wave-in destination hears of the CD player's output.
void recordChunk(SimulatedCard::State& s, std::vector<std::int16_t>& samples) {
    // Which source the CD player's output is wired to depends on the layout.
    const DWORD cable = s.layout.cdInput ? MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC : MIXERLINE_COMPONENTTYPE_SRC_LINE;
    const std::int64_t volume = s.selected(cable) ? s.inputVolume(cable) : 0;
    // Scaled in place: a volume of 0xFFFF leaves samples unchanged, and 0x8000 about halves them.
    // The 64-bit volume keeps the product from overflowing.
    for (auto& v : samples) v = static_cast<std::int16_t>(v * volume / 0xFFFF);
}

}  // namespace

SimulatedCard::SimulatedCard(std::shared_ptr<SoundClock> clock, SimulatedCardLayout layout)
    : m_clock(std::move(clock)), m_state(std::make_unique<State>(layout)) {
    // Frame 0 is the moment the card is created.
    m_state->epoch = m_clock->now();
}

SimulatedCard::~SimulatedCard() = default;

std::shared_ptr<SimulatedCard> SimulatedCard::create(std::shared_ptr<SoundClock> clock, SimulatedCardLayout layout) {
    // Created through a shared_ptr because the devices hold the card with shared_from_this.
    return std::make_shared<SimulatedCard>(std::move(clock), layout);
}

MMRESULT SimulatedCard::openWaveIn(const audio::WaveFormat& format, SoundWindow* owner, std::unique_ptr<WaveIn>* device) {
    if (!QueuedWaveIn::canRecord(format)) return WAVERR_BADFORMAT;
    // Catches the card up before the device is registered, so frames from before the open are
    // never delivered to it.
    poll();
    std::lock_guard lock(m_state->mutex);
    // Only one wave-in device per card.
    if (m_state->waveIn) return MMSYSERR_ALLOCATED;
    auto in = std::make_unique<SimWaveIn>(shared_from_this(), format, owner);
    m_state->waveIn = in.get();
    *device = std::move(in);
    return MMSYSERR_NOERROR;
}

MCIERROR SimulatedCard::openCdAudio(char letter, bool shareable, std::unique_ptr<CdAudio>* device) {
    {
        std::lock_guard lock(m_state->mutex);
        // Refused if any open holds the letter exclusively, or if an exclusive open meets existing
        // opens.
        if (m_state->exclusiveDrives.contains(letter) || (!shareable && m_state->openDrives.contains(letter)))
            return MCIERR_MUST_USE_SHAREABLE;
    }
    // The lock is released while the drive is opened and its table of contents read.
    LONG error = ERROR_SUCCESS;
    std::shared_ptr<cd::CdDrive> drive = cd::CdDrive::openLetter(letter, &error);
    // An unknown drive letter maps to an invalid name; other failures map to not ready.
    if (!drive) return error == ERROR_INVALID_DRIVE ? MCIERR_INVALID_DEVICE_NAME : MCIERR_DEVICE_NOT_READY;
    cd::Toc toc;
    if (drive->readToc(&toc) != ERROR_SUCCESS || toc.tracks.empty()) return MCIERR_DEVICE_NOT_READY;
    std::lock_guard lock(m_state->mutex);
    // Registration happens under the lock again. Device IDs come from a counter, so each open gets
    // a new one.
    m_state->openDrives.insert(letter);
    if (!shareable) m_state->exclusiveDrives.insert(letter);
    *device = std::make_unique<SimCdAudio>(shared_from_this(), letter, shareable, std::move(drive), std::move(toc),
                                           m_state->nextDevice++);
    return 0;
}

void SimulatedCard::poll() {
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    // Example: 25 ms after the epoch, the target is 1102 frames.
    const std::uint64_t target = framesAt(m_clock->now() - s.epoch);
    std::vector<std::int16_t> samples;
    std::vector<BYTE> bytes;
    while (s.frames < target) {
        // A gap longer than 4410 frames is cut into 4410-frame chunks, so the sample buffers stay
        // bounded.
        const std::uint64_t n = std::min(kChunkFrames, target - s.frames);
        playChunk(s, s.frames, n, samples);
        recordChunk(s, samples);
        // The peak is taken after the recording's volume scaling, so it shows the level the
        // wave-in destination hears.
        s.setPeak(samples);
        if (s.waveIn) {
            bytes.resize(samples.size() * 2);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                const auto v = static_cast<std::uint16_t>(samples[i]);
                // Each sample is stored little-endian, producing CD-format bytes for deliver.
                bytes[i * 2] = static_cast<BYTE>(v), bytes[i * 2 + 1] = static_cast<BYTE>(v >> 8);
            }
            // Called with the card's mutex held; deliver takes the device's mutex inside it.
            s.waveIn->deliver(bytes);
        }
        s.frames += n;
    }
}

}  // namespace host::sound
