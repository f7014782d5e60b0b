// Choosing the process's sound card by the host-root setting.
#include "host/sound/sound_card.h"

#include <alsa/asoundlib.h>

#include "host/registry/registry.h"
#include "host/sound/sim_card.h"
#include "host/registry/system.h"

namespace host::sound {

namespace {

// A system without a sound card: no recording device, no mixer, and a CD
// player that cannot be opened.
class NoCard : public SoundCard {
public:
    // Zero devices of each kind, so callers that count before opening find nothing to open.
    UINT waveInDevices() override { return 0; }
    UINT mixerDevices() override { return 0; }
    MMRESULT openWaveIn(const audio::WaveFormat&, SoundWindow*, std::unique_ptr<WaveIn>*) override {
        return MMSYSERR_NODRIVER;
    }
    MMRESULT openMixer(UINT, SoundWindow*, std::unique_ptr<Mixer>*) override { return MMSYSERR_BADDEVICEID; }
    MCIERROR openCdAudio(char, bool, std::unique_ptr<CdAudio>*) override { return MCIERR_HARDWARE; }
    // The card still has a real-time clock, so clock() works without any hardware.
    SoundClock& clock() override { return m_clock; }
    std::string describe() const override { return "none"; }

private:
    SteadySoundClock m_clock;
};

// g_mutex guards both g_card and g_note; they are only read or written while it is held.
std::mutex g_mutex;
std::shared_ptr<SoundCard> g_card;
std::string g_note;

// snd_card_next from -1 gives the first card's index, or leaves -1 when there is none.
bool alsaCardExists() {
    int card = -1;
    return snd_card_next(&card) == 0 && card >= 0;
}

// An unreadable key or value leaves the setting empty, which takes the missing-setting path below.
std::shared_ptr<SoundCard> chooseCard(std::string& note) {
    std::string setting;
    if (auto key = RegKey::open(HKEY_LOCAL_MACHINE, kHostSettingsKey)) {
        if (auto value = key.string(kSoundCardSetting)) setting = *value;
    }
    // The comma expression sets the note and then returns the card.
    if (setting == "none") return note = "no sound card", openNoCard();
    if (setting == "simulated") {
        note = "the simulated sound card, in real time";
        return SimulatedCard::create(std::make_shared<SteadySoundClock>());
    }
    if (setting == "simulated:virtual") {
        note = "the simulated sound card, on a clock that runs while the program waits";
        return SimulatedCard::create(std::make_shared<ManualSoundClock>());
    }
    const bool alsa = setting == "alsa" || setting.rfind("alsa:", 0) == 0;
    // An unknown setting is noted and then treated like a missing one.
    if (!setting.empty() && !alsa) note = "unknown SoundCard setting \"" + setting + "\"; ";
    // For example "alsa:1" names card "1"; "alsa" and "alsa:" both name "default".
    const std::string name = setting.size() > 5 && alsa ? setting.substr(5) : "default";
    // An explicit ALSA setting always tries ALSA; otherwise only when a card exists.
    if (alsa || alsaCardExists()) {
        if (auto card = openAlsaCard(name)) return note += "ALSA card " + name, card;
        note += "ALSA card " + name + " cannot be opened; ";
    }
    // Reached when ALSA was not tried or did not open; the note keeps the reason gathered above.
    note += "the simulated sound card, in real time";
    return SimulatedCard::create(std::make_shared<SteadySoundClock>());
}

}  // namespace

std::shared_ptr<SoundCard> openNoCard() { return std::make_shared<NoCard>(); }

std::shared_ptr<SoundCard> soundCard(std::string* note) {
    std::lock_guard lock(g_mutex);
    // Chosen once, under the lock, so concurrent first callers share one card.
    if (!g_card) g_card = chooseCard(g_note);
    if (note) *note = g_note;
    return g_card;
}

void setSoundCard(std::shared_ptr<SoundCard> card) {
    std::lock_guard lock(g_mutex);
    g_card = std::move(card);
    // A null card clears the note, and the next soundCard call chooses again from the setting.
    g_note = g_card ? g_card->describe() : "";
}

}  // namespace host::sound
