/*
 * Shows an ALSA card's simple mixer elements as a mixer with two destination lines: speakers (id
 * 0) and wave-in (id 1). build() adds a source line with volume and mute controls for each named
 * playback element the card has. It also adds capture sources with their volumes and one MUX
 * control that switches capture on per source. Control ids are 1-based positions in m_controls,
 * and getValues and setValues scale between 0..0xFFFF and each element's raw range. Elements with
 * controls carry a callback that points back at the mixer, so poll() gathers changes made by any
 * program and posts a control-change message to the owner.
 */
#include "host/sound/alsa_mixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <vector>

namespace host::sound {

namespace {

// Chooses which ALSA getter and setter serve a control.
enum class Kind { PlaybackVolume, PlaybackMute, CaptureVolume, Mux };

struct Control {
    MixerControlInfo info;
    DWORD lineId = 0;
    Kind kind = Kind::PlaybackVolume;
    snd_mixer_elem_t* elem = nullptr;
    // One element per capture source, in the order the source lines were added.
    std::vector<snd_mixer_elem_t*> items;  // of a MUX
};

struct Line {
    MixerLineInfo info;
    std::vector<DWORD> sources;
};

// Any failed step closes the handle, so callers get either a loaded handle or nullptr.
snd_mixer_t* openHandle(const std::string& card) {
    snd_mixer_t* m = nullptr;
    if (snd_mixer_open(&m, 0) < 0) return nullptr;
    if (snd_mixer_attach(m, card.c_str()) < 0 || snd_mixer_selem_register(m, nullptr, nullptr) < 0 ||
        snd_mixer_load(m) < 0) {
        snd_mixer_close(m);
        return nullptr;
    }
    return m;
}

// Looks up by name with the default index; nullptr when the card has no such element.
snd_mixer_elem_t* element(snd_mixer_t* m, const char* name) {
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, name);
    return snd_mixer_find_selem(m, id);
}

// Linear scaling: over a range of 0..31, raw 31 gives 0xFFFF and raw 16 gives 1048560 / 31 =
// 33824. An empty range gives 0.
LONG toMixer(long raw, long min, long max) {
    return max > min ? static_cast<LONG>((raw - min) * 0xFFFF / (max - min)) : 0;
}
// The inverse, computed in 64 bits: 0x8000 over 0..31 gives 1015808 / 65535 = 15.
long fromMixer(LONG v, long min, long max) { return min + static_cast<long>(std::int64_t{v} * (max - min) / 0xFFFF); }

class AlsaMixer : public Mixer, public Pollable {
public:
    AlsaMixer(snd_mixer_t* m, SoundWindow* owner, std::shared_ptr<PollList> polls)
        : m_mixer(m), m_owner(owner), m_polls(std::move(polls)) {
        // build() sets the element callbacks before the mixer joins the poll list.
        build();
        m_polls->add(this);
    }
    ~AlsaMixer() override {
        m_polls->remove(this);
        close();
    }

    MMRESULT lineByComponentType(DWORD type, MixerLineInfo* out) override {
        for (const Line& l : m_lines)
            if (l.info.componentType == type) return *out = l.info, MMSYSERR_NOERROR;
        return MIXERR_INVALLINE;
    }
    MMRESULT sourceLine(DWORD destination, DWORD index, MixerLineInfo* out) override {
        // The destination is matched by lineId, then index selects its source, which is resolved
        // by lineById.
        for (const Line& l : m_lines)
            if (l.info.lineId == destination && index < l.sources.size()) return lineById(l.sources[index], out);
        return MIXERR_INVALLINE;
    }
    MMRESULT controlByType(DWORD lineId, DWORD type, MixerControlInfo* out) override {
        for (const Control& c : m_controls)
            if (c.lineId == lineId && c.info.controlType == type) return *out = c.info, MMSYSERR_NOERROR;
        return MIXERR_INVALCONTROL;
    }
    MMRESULT getValues(DWORD id, DWORD channels, DWORD items, std::vector<LONG>* values) override {
        // Fails for id 0, ids past the last control, and a closed mixer.
        if (!m_mixer || id == 0 || id > m_controls.size()) return MIXERR_INVALCONTROL;
        const Control& c = m_controls[id - 1];
        values->clear();
        if (c.kind == Kind::Mux) {
            // One value per MUX item, read from the front-left capture switch. The count is the
            // requested items (at least 1), capped by the number of items.
            for (DWORD i = 0; i < std::max<DWORD>(items, 1) && i < c.items.size(); ++i) {
                int on = 0;
                snd_mixer_selem_get_capture_switch(c.items[i], SND_MIXER_SCHN_FRONT_LEFT, &on);
                values->push_back(on ? 1 : 0);
            }
            return MMSYSERR_NOERROR;
        }
        // One value per requested channel (at least one): channel 0 reads front left, any other
        // front right.
        for (DWORD ch = 0; ch < std::max<DWORD>(channels, 1); ++ch) values->push_back(read(c, ch));
        return MMSYSERR_NOERROR;
    }
    MMRESULT setValues(DWORD id, DWORD channels, DWORD items, const std::vector<LONG>& values) override {
        if (!m_mixer || id == 0 || id > m_controls.size()) return MIXERR_INVALCONTROL;
        const Control& c = m_controls[id - 1];
        if (values.empty()) return MMSYSERR_INVALPARAM;
        if (c.kind == Kind::Mux) {
            for (std::size_t i = 0; i < c.items.size() && i < values.size() && i < std::max<DWORD>(items, 1); ++i)
                snd_mixer_selem_set_capture_switch_all(c.items[i], values[i] != 0);
            return MMSYSERR_NOERROR;
        }
        (void)channels;
        long min = 0, max = 0;
        switch (c.kind) {
        case Kind::PlaybackVolume:
            snd_mixer_selem_get_playback_volume_range(c.elem, &min, &max);
            // All channels take values[0]; per-channel values are not applied.
            snd_mixer_selem_set_playback_volume_all(c.elem, fromMixer(values[0], min, max));
            break;
        case Kind::CaptureVolume:
            snd_mixer_selem_get_capture_volume_range(c.elem, &min, &max);
            snd_mixer_selem_set_capture_volume_all(c.elem, fromMixer(values[0], min, max));
            break;
        default:
            // Mute 0 turns the ALSA playback switch on (sounding), and any other value turns it
            // off.
            snd_mixer_selem_set_playback_switch_all(c.elem, values[0] == 0);
        }
        return MMSYSERR_NOERROR;
    }
    MMRESULT close() override {
        // A second close returns MMSYSERR_INVALHANDLE; afterwards get, set and poll do nothing.
        if (!m_mixer) return MMSYSERR_INVALHANDLE;
        snd_mixer_close(m_mixer);
        m_mixer = nullptr;
        return MMSYSERR_NOERROR;
    }
    // Changes made by any program arrive as element events.
    void poll() override {
        if (!m_mixer) return;
        m_changed.clear();
        // Runs onElement for each changed element, filling m_changed. A control is matched by its
        // element or by a MUX item, so an element that serves both volume and mute posts two
        // messages.
        snd_mixer_handle_events(m_mixer);
        for (snd_mixer_elem_t* e : m_changed)
            for (const Control& c : m_controls)
                if (m_owner && (c.elem == e || std::find(c.items.begin(), c.items.end(), e) != c.items.end()))
                    m_owner->post({MM_MIXM_CONTROL_CHANGE, 0, 0, nullptr, c.info.controlId});
    }

private:
    // Only elements passed to addControl carry this callback, with the mixer set as its private
    // data.
    static int onElement(snd_mixer_elem_t* e, unsigned int) {
        auto* self = static_cast<AlsaMixer*>(snd_mixer_elem_get_callback_private(e));
        if (self) self->m_changed.push_back(e);
        return 0;
    }

    LONG read(const Control& c, DWORD ch) const {
        const auto channel = ch ? SND_MIXER_SCHN_FRONT_RIGHT : SND_MIXER_SCHN_FRONT_LEFT;
        long min = 0, max = 0, raw = 0;
        int on = 1;
        switch (c.kind) {
        case Kind::PlaybackVolume:
            snd_mixer_selem_get_playback_volume_range(c.elem, &min, &max);
            snd_mixer_selem_get_playback_volume(c.elem, channel, &raw);
            return toMixer(raw, min, max);
        case Kind::CaptureVolume:
            snd_mixer_selem_get_capture_volume_range(c.elem, &min, &max);
            snd_mixer_selem_get_capture_volume(c.elem, channel, &raw);
            return toMixer(raw, min, max);
        default:
            snd_mixer_selem_get_playback_switch(c.elem, channel, &on);
            // Reports the Windows mute sense: 1 when the ALSA switch is off.
            return on ? 0 : 1;
        }
    }
    MMRESULT lineById(DWORD id, MixerLineInfo* out) const {
        for (const Line& l : m_lines)
            if (l.info.lineId == id) return *out = l.info, MMSYSERR_NOERROR;
        return MIXERR_INVALLINE;
    }
    DWORD addLine(DWORD destination, DWORD type, const char* name) {
        Line l;
        l.info = {destination, destination, type, 2, 0, name};
        // Component types below 0x1000 are destinations whose lineId is their number, and they
        // must be added first so m_lines[destination] is that line. The second source of
        // destination 1 gets (2 << 16) | 1 = 0x20001.
        if (type >= 0x1000) {
            Line& dst = m_lines[destination];
            l.info.lineId = ((static_cast<DWORD>(dst.sources.size()) + 1) << 16) | destination;
            // dst is updated before push_back, which may reallocate m_lines and leave the
            // reference dangling.
            dst.sources.push_back(l.info.lineId);
            dst.info.sourceCount = static_cast<DWORD>(dst.sources.size());
        }
        m_lines.push_back(l);
        return l.info.lineId;
    }
    void addControl(DWORD line, DWORD type, Kind kind, snd_mixer_elem_t* e) {
        Control c;
        // The id is position + 1, matching the indexing in getValues and setValues.
        c.info.controlId = static_cast<DWORD>(m_controls.size()) + 1;
        c.info.controlType = type;
        c.info.maximum = type == MIXERCONTROL_CONTROLTYPE_VOLUME ? 0xFFFF : 1;
        long min = 0, max = 0;
        if (kind == Kind::PlaybackVolume) snd_mixer_selem_get_playback_volume_range(e, &min, &max);
        if (kind == Kind::CaptureVolume) snd_mixer_selem_get_capture_volume_range(e, &min, &max);
        // A raw range of 0..31 gives 31 steps; a range that is empty or inverted still gives 1.
        c.info.steps = type == MIXERCONTROL_CONTROLTYPE_VOLUME ? static_cast<DWORD>(std::max(max - min, 1L)) : 1;
        c.lineId = line;
        c.kind = kind;
        c.elem = e;
        snd_mixer_elem_set_callback(e, onElement);
        snd_mixer_elem_set_callback_private(e, this);
        m_controls.push_back(c);
    }
    void build() {
        // Added first so they occupy m_lines[0] and m_lines[1], as addLine requires.
        addLine(0, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Master");
        addLine(1, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Capture");
        if (auto* e = element(m_mixer, "Master")) {
            if (snd_mixer_selem_has_playback_volume(e)) addControl(0, MIXERCONTROL_CONTROLTYPE_VOLUME, Kind::PlaybackVolume, e);
            if (snd_mixer_selem_has_playback_switch(e)) addControl(0, MIXERCONTROL_CONTROLTYPE_MUTE, Kind::PlaybackMute, e);
        }
        const std::pair<const char*, DWORD> outputs[] = {{"PCM", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
                                                         {"CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},
                                                         {"Line", MIXERLINE_COMPONENTTYPE_SRC_LINE}};
        for (const auto& [name, type] : outputs) {
            auto* e = element(m_mixer, name);
            // A playback source appears only when its element has a playback volume.
            if (!e || !snd_mixer_selem_has_playback_volume(e)) continue;
            const DWORD line = addLine(0, type, name);
            addControl(line, MIXERCONTROL_CONTROLTYPE_VOLUME, Kind::PlaybackVolume, e);
            if (snd_mixer_selem_has_playback_switch(e)) addControl(line, MIXERCONTROL_CONTROLTYPE_MUTE, Kind::PlaybackMute, e);
        }
        const std::pair<const char*, DWORD> inputs[] = {{"CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},
                                                        {"Line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
                                                        {"Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE}};
        Control mux;
        auto* capture = element(m_mixer, "Capture");
        for (const auto& [name, type] : inputs) {
            auto* e = element(m_mixer, name);
            if (!e || !snd_mixer_selem_has_capture_switch(e)) continue;
            const DWORD line = addLine(1, type, name);
            // A source without its own capture volume uses the card's Capture element; if that has
            // none either, the line gets no volume control.
            auto* volume = snd_mixer_selem_has_capture_volume(e) ? e : capture;
            if (volume && snd_mixer_selem_has_capture_volume(volume))
                addControl(line, MIXERCONTROL_CONTROLTYPE_VOLUME, Kind::CaptureVolume, volume);
            mux.items.push_back(e);
        }
        if (!mux.items.empty()) {
            mux.info = {static_cast<DWORD>(m_controls.size()) + 1, MIXERCONTROL_CONTROLTYPE_MUX, true,
                        static_cast<DWORD>(mux.items.size()), 0, 1, 1, "Capture Source"};
            mux.lineId = 1;
            mux.kind = Kind::Mux;
            m_controls.push_back(mux);
        }
    }

    snd_mixer_t* m_mixer;
    SoundWindow* m_owner;
    std::shared_ptr<PollList> m_polls;
    std::vector<Line> m_lines;
    std::vector<Control> m_controls;
    std::vector<snd_mixer_elem_t*> m_changed;
};

}  // namespace

bool AlsaMixerExists(const std::string& card) {
    // Existence means the card's mixer opens and loads fully; the handle is closed at once.
    snd_mixer_t* m = openHandle(card);
    if (!m) return false;
    snd_mixer_close(m);
    return true;
}

std::unique_ptr<Mixer> OpenAlsaMixer(const std::string& card, SoundWindow* owner, std::shared_ptr<PollList> polls) {
    snd_mixer_t* m = openHandle(card);
    if (!m) return nullptr;
    // AlsaMixer now owns the handle and closes it in close(), which its destructor calls.
    return std::make_unique<AlsaMixer>(m, owner, std::move(polls));
}

}  // namespace host::sound
