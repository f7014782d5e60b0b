// The simulated card's mixer: its lines and controls, and the mixer handle.
#include <algorithm>
#include <cstdlib>

#include "host/sound/sim_card_state.h"

namespace host::sound {

namespace {
// Full scale of every volume control and its starting value, so each source starts at the level
// that passes samples unchanged.
constexpr LONG kFullVolume = 0xFFFF;
constexpr DWORD kVolumeSteps = 64;
}  // namespace

// Both destinations are added first, so they sit at indexes 0 and 1 with line ids 0 and 1; later
// lookups rely on `lines[1]` being the recording destination.
SimulatedCard::State::State(SimulatedCardLayout cardLayout) : layout(cardLayout) {
    const DWORD out = addLine(0, layout.speakers ? MIXERLINE_COMPONENTTYPE_DST_SPEAKERS : MIXERLINE_COMPONENTTYPE_DST_MONITOR,
                              layout.speakers ? "Speakers" : "Monitor");
    const DWORD in = addLine(1, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording Control");
    addControl(out, MIXERCONTROL_CONTROLTYPE_VOLUME, "Master Volume");
    addControl(out, MIXERCONTROL_CONTROLTYPE_MUTE, "Master Mute");
    struct Source { DWORD type; const char* name; bool present; };
    const Source outputs[] = {{MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave", true},
                              {MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, "CD Audio", layout.cdInput},
                              {MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In", true}};
    for (const Source& s : outputs) {
        if (!s.present) continue;
        const DWORD id = addLine(0, s.type, s.name);
        addControl(id, MIXERCONTROL_CONTROLTYPE_VOLUME, std::string(s.name) + " Volume");
        addControl(id, MIXERCONTROL_CONTROLTYPE_MUTE, std::string(s.name) + " Mute");
    }
    const Source inputs[] = {{MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, "CD Audio", layout.cdInput},
                             {MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In", true},
                             {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", true}};
    for (const Source& s : inputs)
        if (s.present) addControl(addLine(1, s.type, s.name), MIXERCONTROL_CONTROLTYPE_VOLUME, std::string(s.name) + " Level");
    // Added after the input loop so its item count is the number of recording sources: three with
    // a CD input, two without, in the order CD, line, microphone.
    addControl(in, MIXERCONTROL_CONTROLTYPE_MUX, "Recording Source", static_cast<DWORD>(lines[in].sources.size()));
    if (layout.peakMeter) addControl(in, MIXERCONTROL_CONTROLTYPE_PEAKMETER, "Recording Level");
    // The card comes up recording from the microphone, as a fresh system does.
    Control* mux = controlOf(in, MIXERCONTROL_CONTROLTYPE_MUX);
    std::fill(mux->values.begin(), mux->values.end(), 0);
    // The microphone is always the last recording source, so the last item selects it.
    mux->values.back() = 1;
}

// The destination line must already be at index `destination`. Destination types lie below 0x1000
// and take their index as id; a source gets (its 1-based position << 16) | destination, so the
// first recording source is 0x10001.
DWORD SimulatedCard::State::addLine(DWORD destination, DWORD type, const std::string& name) {
    Line l;
    l.info.destination = destination;
    l.info.componentType = type;
    l.info.channels = 2;
    l.info.name = name;
    if (type < 0x1000) {
        l.info.lineId = destination;
    } else {
        Line& dst = lines[destination];
        l.info.lineId = ((static_cast<DWORD>(dst.sources.size()) + 1) << 16) | destination;
        dst.sources.push_back(l.info.lineId);
        dst.info.sourceCount = static_cast<DWORD>(dst.sources.size());
    }
    lines.push_back(l);
    return l.info.lineId;
}

// Ids follow insertion order starting at 1, which lets control() index directly. Values hold
// channels × max(items, 1): a stereo volume has 2 values starting at 0xFFFF, and the uniform
// three-item multiplexer has 3, all 0.
void SimulatedCard::State::addControl(DWORD lineId, DWORD type, const std::string& name, DWORD items) {
    Control c;
    c.lineId = lineId;
    c.info.controlId = static_cast<DWORD>(controls.size()) + 1;
    c.info.controlType = type;
    c.info.name = name;
    c.info.multipleItems = items;
    c.info.uniform = type == MIXERCONTROL_CONTROLTYPE_MUX;
    if (type == MIXERCONTROL_CONTROLTYPE_PEAKMETER) {
        c.info.minimum = -32768, c.info.maximum = 32767, c.info.steps = 0;
    } else if (type == MIXERCONTROL_CONTROLTYPE_VOLUME) {
        c.info.minimum = 0, c.info.maximum = kFullVolume, c.info.steps = kVolumeSteps;
    } else {
        c.info.minimum = 0, c.info.maximum = 1, c.info.steps = 1;
    }
    // The line must already exist: line() returns null for an unknown id.
    const DWORD channels = c.info.uniform ? 1 : line(lineId)->info.channels;
    c.values.assign(channels * std::max<DWORD>(items, 1), type == MIXERCONTROL_CONTROLTYPE_VOLUME ? kFullVolume : 0);
    controls.push_back(std::move(c));
}

SimulatedCard::Line* SimulatedCard::State::line(DWORD id) {
    for (Line& l : lines)
        if (l.info.lineId == id) return &l;
    return nullptr;
}

SimulatedCard::Control* SimulatedCard::State::control(DWORD id) {
    // Id 0 and ids beyond the last control give null.
    return id >= 1 && id <= controls.size() ? &controls[id - 1] : nullptr;
}

SimulatedCard::Control* SimulatedCard::State::controlOf(DWORD lineId, DWORD type) {
    for (Control& c : controls)
        if (c.lineId == lineId && c.info.controlType == type) return &c;
    return nullptr;
}

// Source i of the recording destination corresponds to multiplexer item i. A type with no such
// line, such as CD on a card without a CD input, is never selected.
bool SimulatedCard::State::selected(DWORD componentType) {
    const auto& sources = lines[1].sources;
    const Control* mux = controlOf(1, MIXERCONTROL_CONTROLTYPE_MUX);
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (line(sources[i])->info.componentType == componentType) return mux->values[i] != 0;
    return false;
}

LONG SimulatedCard::State::inputVolume(DWORD componentType) {
    for (DWORD id : lines[1].sources)
        if (line(id)->info.componentType == componentType)
            return controlOf(id, MIXERCONTROL_CONTROLTYPE_VOLUME)->values[0];
    return 0;
}

// Samples are interleaved stereo: even indexes are left, odd right. Each channel keeps the signed
// sample of greatest magnitude, the earlier one on ties; {100, -300, -200, 50} gives left -200 and
// right -300. Without a peak meter nothing is set.
void SimulatedCard::State::setPeak(const std::vector<std::int16_t>& samples) {
    Control* meter = controlOf(1, MIXERCONTROL_CONTROLTYPE_PEAKMETER);
    if (!meter) return;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        int peak = 0;
        for (std::size_t i = ch; i < samples.size(); i += 2)
            if (std::abs(samples[i]) > std::abs(peak)) peak = samples[i];
        meter->values[ch] = std::clamp(peak, -32768, 32767);
    }
}

void SimulatedCard::State::notifyChange(DWORD controlId) {
    // Callers already hold the state mutex; each owner gets one posted message carrying the
    // control id.
    for (SoundWindow* w : mixerOwners) w->post({MM_MIXM_CONTROL_CHANGE, 0, 0, nullptr, controlId});
}

namespace {

// Holds the card by shared pointer so its state outlives the handle; every call takes the state
// mutex, and every call after close reports an invalid handle.
class SimMixer : public Mixer {
public:
    SimMixer(std::shared_ptr<SimulatedCard> card, SoundWindow* owner) : m_card(std::move(card)), m_owner(owner) {}
    // Closing in the destructor drops the owner from change notifications; a handle already closed
    // just gets an ignored error.
    ~SimMixer() override { close(); }

    MMRESULT lineByComponentType(DWORD type, MixerLineInfo* out) override {
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        if (m_closed) return MMSYSERR_INVALHANDLE;
        for (const auto& l : s.lines)
            if (l.info.componentType == type) return *out = l.info, MMSYSERR_NOERROR;
        return MIXERR_INVALLINE;
    }
    MMRESULT sourceLine(DWORD destination, DWORD index, MixerLineInfo* out) override {
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        if (m_closed) return MMSYSERR_INVALHANDLE;
        // Only destinations 0 and 1 exist; `index` counts that destination's sources.
        if (destination >= 2 || index >= s.lines[destination].sources.size()) return MIXERR_INVALLINE;
        *out = s.line(s.lines[destination].sources[index])->info;
        return MMSYSERR_NOERROR;
    }
    MMRESULT controlByType(DWORD lineId, DWORD type, MixerControlInfo* out) override {
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        if (m_closed) return MMSYSERR_INVALHANDLE;
        if (!s.line(lineId)) return MIXERR_INVALLINE;
        const auto* c = s.controlOf(lineId, type);
        if (!c) return MIXERR_INVALCONTROL;
        *out = c->info;
        return MMSYSERR_NOERROR;
    }
    // `stored` is the number of channels kept per item. A requested channel past the stored ones
    // repeats the last, so a multiplexer read as two channels gives each item twice; the outer min
    // keeps an item past the last inside the vector.
    MMRESULT getValues(DWORD id, DWORD channels, DWORD items, std::vector<LONG>* values) override {
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        if (m_closed) return MMSYSERR_INVALHANDLE;
        const auto* c = s.control(id);
        if (!c) return MIXERR_INVALCONTROL;
        const std::size_t stored = c->values.size() / std::max<DWORD>(c->info.multipleItems, 1);
        values->clear();
        for (DWORD i = 0; i < std::max<DWORD>(items, 1); ++i)
            for (DWORD ch = 0; ch < std::max<DWORD>(channels, 1); ++ch)
                values->push_back(c->values[std::min<std::size_t>(i * stored + std::min<std::size_t>(ch, stored - 1),
                                                                  c->values.size() - 1)]);
        return MMSYSERR_NOERROR;
    }
    // Caller values are item-major (i × channels + ch). Each stored channel takes the caller's
    // matching channel, or the last one given, so one channel written to a stereo volume sets
    // both; values are clamped to the control's range, so 5 on the multiplexer becomes 1.
    MMRESULT setValues(DWORD id, DWORD channels, DWORD items, const std::vector<LONG>& values) override {
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        if (m_closed) return MMSYSERR_INVALHANDLE;
        auto* c = s.control(id);
        if (!c || c->info.controlType == MIXERCONTROL_CONTROLTYPE_PEAKMETER) return MIXERR_INVALCONTROL;
        channels = std::max<DWORD>(channels, 1), items = std::max<DWORD>(items, 1);
        // Too few values for the stated channels × items is refused before anything changes.
        if (values.size() < std::size_t{channels} * items) return MMSYSERR_INVALPARAM;
        const std::size_t stored = c->values.size() / std::max<DWORD>(c->info.multipleItems, 1);
        // Items beyond what the control has are ignored.
        for (std::size_t i = 0; i < items && i < std::max<DWORD>(c->info.multipleItems, 1); ++i)
            for (std::size_t ch = 0; ch < stored; ++ch)
                c->values[i * stored + ch] =
                    std::clamp(values[i * channels + std::min<std::size_t>(ch, channels - 1)], c->info.minimum, c->info.maximum);
        // Owners are told even when the values did not change.
        s.notifyChange(id);
        return MMSYSERR_NOERROR;
    }
    MMRESULT close() override {
        auto& s = m_card->state();
        std::lock_guard lock(s.mutex);
        if (m_closed) return MMSYSERR_INVALHANDLE;
        m_closed = true;
        // Owners are kept as a set of windows, not one per handle.
        if (m_owner) s.mixerOwners.erase(m_owner);
        return MMSYSERR_NOERROR;
    }

private:
    std::shared_ptr<SimulatedCard> m_card;
    SoundWindow* m_owner;
    bool m_closed = false;
};

}  // namespace

MMRESULT SimulatedCard::openMixer(UINT id, SoundWindow* owner, std::unique_ptr<Mixer>* mixer) {
    // The card has one mixer, id 0.
    if (id != 0) return MMSYSERR_BADDEVICEID;
    {
        std::lock_guard lock(m_state->mutex);
        // Registered before the handle exists; a null owner gets no change messages.
        if (owner) m_state->mixerOwners.insert(owner);
    }
    *mixer = std::make_unique<SimMixer>(shared_from_this(), owner);
    return MMSYSERR_NOERROR;
}

}  // namespace host::sound
