/*
 * Controls mixer 0 of the sound card in two ways. PrepareRecordingSource opens the mixer briefly,
 * unmutes a compact-disc or auxiliary source of the output line, selects such a source alone in
 * the wave-in multiplexer and closes again, leaving its changes in place. CMixer keeps the mixer
 * open. open finds the lines, then selectInput swaps the multiplexer selection and keeps the
 * previous one, which close writes back. The control getters, get, set and the peak meter act only
 * while the mixer is open and return empty results otherwise.
 */
#include "builder/audio/mixer.h"

#include <cstdlib>

#include "builder/audio/analog_strings.h"
#include "builder/audio/audio_strings.h"
#include "common/product_key.h"

namespace builder::audio {

namespace hs = host::sound;

namespace {

void exclaim(host::MessageBoxPort& messages, unsigned id) {
    messages.show(kAnalogStrings.text(id), kBuilderCaption, host::MB_OK | host::MB_ICONEXCLAMATION);
}

// The first source of `destination` of one of `types`, tried type by type.
std::optional<std::pair<hs::MixerLineInfo, DWORD>> findSource(hs::Mixer& mixer, const hs::MixerLineInfo& destination,
                                                              std::initializer_list<DWORD> types) {
    // Types are tried in the outer loop, so the order of the list is a priority. With an auxiliary
    // source at 0 and a compact disc at 2, {CD, aux} yields index 2. A failing sourceLine ends the
    // whole search.
    for (DWORD type : types) {
        for (DWORD i = 0; i < destination.sourceCount; ++i) {
            hs::MixerLineInfo line;
            if (mixer.sourceLine(destination.destination, i, &line) != hs::MMSYSERR_NOERROR) return std::nullopt;
            if (line.componentType == type) return std::pair{line, i};
        }
    }
    return std::nullopt;
}

bool outputLine(hs::Mixer& mixer, hs::MixerLineInfo* line) {
    // The monitor line is tried only when the speakers lookup fails.
    return mixer.lineByComponentType(hs::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, line) == hs::MMSYSERR_NOERROR ||
           mixer.lineByComponentType(hs::MIXERLINE_COMPONENTTYPE_DST_MONITOR, line) == hs::MMSYSERR_NOERROR;
}

// Selects item `index` alone in the MUX control of `line`.
void selectAlone(hs::Mixer& mixer, const hs::MixerLineInfo& line, DWORD index) {
    hs::MixerControlInfo mux;
    if (mixer.controlByType(line.lineId, hs::MIXERCONTROL_CONTROLTYPE_MUX, &mux) != hs::MMSYSERR_NOERROR) return;
    // Every item starts at 0, so setting one to 1 leaves that item selected alone.
    std::vector<LONG> items(mux.multipleItems, 0);
    if (index < items.size()) items[index] = 1;
    mixer.setValues(mux.controlId, 1, mux.multipleItems, items);
}

}  // namespace

void PrepareRecordingSource(hs::SoundCard& card, host::MessageBoxPort& messages) {
    // exclaim returns void, so each early exit shows its message and returns.
    if (card.mixerDevices() == 0) return exclaim(messages, 171);
    std::unique_ptr<hs::Mixer> mixer;
    if (card.openMixer(0, nullptr, &mixer) != hs::MMSYSERR_NOERROR) return exclaim(messages, 172);
    const auto cdTypes = {hs::MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, hs::MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY};
    hs::MixerLineInfo out;
    // When there is no output line, source is empty and the path ends in message 173.
    const auto source = outputLine(*mixer, &out) ? findSource(*mixer, out, cdTypes) : std::nullopt;
    if (!source) {
        mixer->close();
        return exclaim(messages, 173);
    }
    hs::MixerControlInfo mute;
    // A value of 0 unmutes; a line without a mute control is left as it is.
    if (mixer->controlByType(source->first.lineId, hs::MIXERCONTROL_CONTROLTYPE_MUTE, &mute) == hs::MMSYSERR_NOERROR)
        mixer->setValues(mute.controlId, 1, 0, {0});
    hs::MixerLineInfo waveIn;
    // A missing wave-in line is not reported; only the unmute above takes effect.
    if (mixer->lineByComponentType(hs::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &waveIn) == hs::MMSYSERR_NOERROR) {
        // Compact disc or auxiliary, whichever comes first among the sources.
        for (DWORD i = 0; i < waveIn.sourceCount; ++i) {
            hs::MixerLineInfo line;
            if (mixer->sourceLine(waveIn.destination, i, &line) != hs::MMSYSERR_NOERROR) break;
            if (line.componentType == hs::MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC ||
                line.componentType == hs::MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY) {
                selectAlone(*mixer, waveIn, i);
                break;
            }
        }
    }
    // Nothing is restored before closing, so the routing stays in place after this returns.
    mixer->close();
}

CMixer::CMixer(host::MessageBoxPort& messages, std::shared_ptr<hs::SoundCard> card)
    : m_messages(messages), m_card(std::move(card)) {}

CMixer::~CMixer() {
    if (m_mixer) close();
}

bool CMixer::open(hs::SoundWindow* window) {
    // The comma expression shows the message and then returns false.
    if (m_card->mixerDevices() == 0) return exclaim(m_messages, 171), false;
    if (m_card->openMixer(0, window, &m_mixer) != hs::MMSYSERR_NOERROR) {
        // The pointer is cleared so isOpen stays false after a failed open.
        m_mixer.reset();
        return exclaim(m_messages, 172), false;
    }
    // findLines fails without an output line, without a wave-in line, or without a compact-disc or
    // line source under wave-in.
    if (!findLines()) {
        m_mixer->close();
        m_mixer.reset();
        return exclaim(m_messages, 173), false;
    }
    selectInput();
    return true;
}

bool CMixer::findLines() {
    // m_speakers records which destination ended up in m_output.
    m_speakers = m_mixer->lineByComponentType(hs::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, &m_output) == hs::MMSYSERR_NOERROR;
    if (!m_speakers &&
        m_mixer->lineByComponentType(hs::MIXERLINE_COMPONENTTYPE_DST_MONITOR, &m_output) != hs::MMSYSERR_NOERROR)
        return false;
    // The wave-out line is optional; without it, waveOutVolume and waveOutMute return id 0.
    m_hasWaveOut = m_mixer->lineByComponentType(hs::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, &m_waveOut) == hs::MMSYSERR_NOERROR;
    if (m_mixer->lineByComponentType(hs::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &m_waveIn) != hs::MMSYSERR_NOERROR)
        return false;
    const auto input = findSource(*m_mixer, m_waveIn,
                                  {hs::MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, hs::MIXERLINE_COMPONENTTYPE_SRC_LINE});
    if (!input) return false;
    m_input = input->first;
    m_mux = {};
    // A controlId of 0 marks "no multiplexer", and selectInput then does nothing.
    if (m_mixer->controlByType(m_waveIn.lineId, hs::MIXERCONTROL_CONTROLTYPE_MUX, &m_mux) != hs::MMSYSERR_NOERROR)
        m_mux.controlId = 0;
    // The source's index under wave-in is the multiplexer item that selectInput sets.
    m_muxIndex = input->second;
    return true;
}

void CMixer::selectInput() {
    // Cleared first, so close restores only a selection that this call actually replaced.
    m_saved.reset();
    if (!m_mux.controlId) return;
    std::vector<LONG> saved;
    if (m_mixer->getValues(m_mux.controlId, 1, m_mux.multipleItems, &saved) != hs::MMSYSERR_NOERROR) return;
    std::vector<LONG> chosen(m_mux.multipleItems, 0);
    if (m_muxIndex < chosen.size()) chosen[m_muxIndex] = 1;
    // The old selection is kept only when the new one was written, so close never writes back a
    // selection that was not replaced.
    if (m_mixer->setValues(m_mux.controlId, 1, m_mux.multipleItems, chosen) == hs::MMSYSERR_NOERROR)
        m_saved = std::move(saved);
}

bool CMixer::close() {
    if (!m_mixer) return true;
    // The selection is written back before the device closes; a failure of that write is not
    // reported.
    if (m_saved) m_mixer->setValues(m_mux.controlId, 1, m_mux.multipleItems, *m_saved);
    m_saved.reset();
    const bool closed = m_mixer->close() == hs::MMSYSERR_NOERROR;
    // The mixer is dropped even when closing fails, and message 174 follows.
    m_mixer.reset();
    if (!closed) exclaim(m_messages, 174);
    return closed;
}

MixerControlRef CMixer::controlOf(DWORD line, DWORD type) {
    hs::MixerControlInfo info;
    if (!m_mixer || m_mixer->controlByType(line, type, &info) != hs::MMSYSERR_NOERROR) return {};
    return {info.controlId, info.steps};
}

MixerControlRef CMixer::waveOutVolume() {
    return m_hasWaveOut ? controlOf(m_waveOut.lineId, hs::MIXERCONTROL_CONTROLTYPE_VOLUME) : MixerControlRef{};
}
MixerControlRef CMixer::outputVolume() { return controlOf(m_output.lineId, hs::MIXERCONTROL_CONTROLTYPE_VOLUME); }
MixerControlRef CMixer::inputVolume() { return controlOf(m_input.lineId, hs::MIXERCONTROL_CONTROLTYPE_VOLUME); }
MixerControlRef CMixer::waveOutMute() {
    return m_hasWaveOut ? controlOf(m_waveOut.lineId, hs::MIXERCONTROL_CONTROLTYPE_MUTE) : MixerControlRef{};
}

std::optional<LONG> CMixer::get(DWORD control) {
    std::vector<LONG> values;
    // This reads one channel and no items; an empty reply counts as failure.
    if (!m_mixer || m_mixer->getValues(control, 1, 0, &values) != hs::MMSYSERR_NOERROR || values.empty())
        return std::nullopt;
    return values[0];
}

bool CMixer::set(DWORD control, LONG value) {
    return m_mixer && m_mixer->setValues(control, 1, 0, {value}) == hs::MMSYSERR_NOERROR;
}

bool CMixer::findPeakMeter() {
    m_meter = {};
    if (!m_mixer) return false;
    // The channel count comes from whichever line supplies the meter.
    m_meterChannels = m_waveIn.channels;
    if (m_mixer->controlByType(m_waveIn.lineId, hs::MIXERCONTROL_CONTROLTYPE_PEAKMETER, &m_meter) != hs::MMSYSERR_NOERROR) {
        m_meterChannels = m_input.channels;
        if (m_mixer->controlByType(m_input.lineId, hs::MIXERCONTROL_CONTROLTYPE_PEAKMETER, &m_meter) !=
            hs::MMSYSERR_NOERROR)
            return m_meter.controlId = 0, false;
    }
    m_meterSigned = m_meter.minimum < 0;
    // A meter from -32768 to 32767 is signed, with range 32767. A meter from 0 to 65535 has range
    // 65535.
    m_meterRange = m_meterSigned ? m_meter.maximum : m_meter.maximum - m_meter.minimum;
    return true;
}

PeakLevels CMixer::readPeakMeter() {
    if (!m_mixer || !m_meter.controlId) return {};
    // A uniform meter is read as a single channel; otherwise at least one channel is read.
    const DWORD channels = m_meter.uniform ? 1 : std::max<DWORD>(m_meterChannels, 1);
    std::vector<LONG> values;
    if (m_mixer->getValues(m_meter.controlId, channels, m_meter.multipleItems, &values) != hs::MMSYSERR_NOERROR ||
        values.empty())
        return {};
    auto level = [this](LONG v) {
        // On an unsigned meter, the level is the distance from mid-range. With minimum 0 and range
        // 65535, v = 49152 gives |49152 - 32767| = 16385.
        return m_meterSigned ? std::abs(v) : std::abs((v - m_meter.minimum) - m_meterRange / 2);
    };
    PeakLevels p;
    p.left = level(values[0]);
    // The values come in per-channel blocks of multipleItems, so with 4 items the right channel
    // starts at values[4]. A mono meter or a short reply copies the left level to the right.
    const std::size_t second = m_meter.multipleItems > 1 ? m_meter.multipleItems : 1;
    p.right = channels > 1 && second < values.size() ? level(values[second]) : p.left;
    return p;
}

void CMixer::applyJobLevels(MixerLevels& levels) {
    const MixerControlRef input = inputVolume(), output = outputVolume(), wave = waveOutVolume();
    // Each level is bound by reference, so the registry values read below are written back into
    // `levels`.
    const std::tuple<DWORD&, const char*, MixerControlRef> order[] = {
        {levels.waveOut, kWaveFadeValue, wave}, {levels.cdInput, kCdFadeValue, input}, {levels.master, kPlayFadeValue, output}};
    for (const auto& [level, name, control] : order) {
        // A 0 level means "not loaded yet"; a missing registry value gives 0xFFFF.
        if (level == 0) level = common::readBuilderDword(name, kDefaultFade).value_or(kDefaultFade);
        // A line without a volume control still has its level loaded, but nothing is set.
        if (control) set(control.id, static_cast<LONG>(level));
    }
}

}  // namespace builder::audio
