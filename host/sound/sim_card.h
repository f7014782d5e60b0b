#pragma once
// The simulated sound card: a mixer with a speakers (or monitor) output and
// a wave-in destination with a multiplexer and a peak meter, one recording
// device, and a cable from the source drives' analog output to the CD input
// (or, on a card without one, the line input).
//
// Nothing runs by itself: poll() works out how many CD-audio frames the
// card's clock says have passed since the last poll and makes them. A
// playing CD player reads its track from the image-backed drive (after a
// seek delay, so a recording started first holds a short lead-in); the
// wave-in device records the sources its multiplexer selects, each scaled by
// its volume control (v / 65535; the full level passes samples unchanged),
// and the peak meter shows the loudest sample of the last poll.

#include <memory>
#include <set>
#include <vector>

#include "host/sound/sound_card.h"

namespace host::sound {

struct SimulatedCardLayout {
    bool speakers = true;   // else the output destination is a monitor line
    bool cdInput = true;    // else the CD cable goes to the line input
    bool peakMeter = true;
};

// Time between a play command and the drive's first sound.
inline constexpr unsigned kSimulatedSeekDelayMs = 200;
inline constexpr std::chrono::milliseconds kSimulatedSeekDelay{kSimulatedSeekDelayMs};

class SimulatedCard : public SoundCard, public std::enable_shared_from_this<SimulatedCard> {
public:
    static std::shared_ptr<SimulatedCard> create(std::shared_ptr<SoundClock> clock, SimulatedCardLayout layout = {});

    UINT waveInDevices() override { return 1; }
    UINT mixerDevices() override { return 1; }
    MMRESULT openWaveIn(const audio::WaveFormat& format, SoundWindow* owner, std::unique_ptr<WaveIn>* device) override;
    MMRESULT openMixer(UINT id, SoundWindow* owner, std::unique_ptr<Mixer>* mixer) override;
    MCIERROR openCdAudio(char letter, bool shareable, std::unique_ptr<CdAudio>* device) override;
    void poll() override;
    SoundClock& clock() override { return *m_clock; }
    std::string describe() const override { return "simulated"; }

    // The card's insides, for its devices.
    struct Control;
    struct Line;
    struct Play;
    class State;

    SimulatedCard(std::shared_ptr<SoundClock> clock, SimulatedCardLayout layout);
    ~SimulatedCard() override;
    State& state() { return *m_state; }

private:
    std::shared_ptr<SoundClock> m_clock;
    std::unique_ptr<State> m_state;
};

}  // namespace host::sound
