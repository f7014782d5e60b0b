/*
 * Keeps the audio page's logic apart from its widgets: it edits the BuildJob, stores choices in
 * the builder's registry values and fills a view that the page copies to its widgets. open takes
 * the method and pre-cache setting from the job when a queued job is being modified, and from the
 * registry otherwise. The timer and click handlers switch between digital and analog and run
 * either the digital capability test or a CD player check. refresh recomputes the sizes from the
 * format and must follow any format change.
 */
#include "builder/gui/audio_options_page_core.h"

#include "builder/audio/audio_format.h"
#include "builder/audio/audio_options.h"
#include "builder/audio/cd_player.h"
#include "builder/audio/mixer.h"
#include "builder/gui/audio_options_page_strings.h"
#include "builder/wizard/page_texts.h"
#include "common/product_key.h"
#include "host/drives/drives.h"

namespace builder::gui {

namespace {

constexpr const char* kAudioMethod = "AudioMethod";
constexpr const char* kPreCacheAnalog = "PreCacheAnalog";

// The builder creates its key with the defaults on first read; writes follow.
void writeValue(const char* name, host::DWORD value) {
    common::readBuilderDword(name);
    common::writeProductDword(name, value);
}

}  // namespace

// Keeps the job's level and the builder key in step; the level chooses which registry value is
// written.
void StoreLevel(engine::BuildJob& job, Level level, host::DWORD value) {
    switch (level) {
    case Level::WaveOut: job.levels.waveOut = value, writeValue(audio::kWaveFadeValue, value); break;
    case Level::CdInput: job.levels.cdInput = value, writeValue(audio::kCdFadeValue, value); break;
    case Level::Master: job.levels.master = value, writeValue(audio::kPlayFadeValue, value); break;
    }
}

AudioOptionsPageCore::AudioOptionsPageCore(engine::BuildJob& job, bool modifyingQueuedJob, AudioPageServices services)
    : m_job(job), m_modifying(modifyingQueuedJob), m_services(std::move(services)) {}

std::shared_ptr<host::sound::SoundCard> AudioOptionsPageCore::card() const {
    // An injected card is used first; otherwise the host's soundCard().
    return m_services.card ? m_services.card : host::sound::soundCard();
}

void AudioOptionsPageCore::open() {
    m_view.title = kAudioPageStrings.format(213, {kProductTitle});
    // Registry value 2 means analog and anything else digital; setMethod does not write here, so
    // opening alone changes no stored method.
    const bool analog = m_modifying ? m_job.audioMethod == engine::AudioMethod::Analog
                                    : common::readBuilderDword(kAudioMethod) == 2;
    setMethod(analog, false);
    // A job whose digital test already failed goes straight to analog, with Digital disabled.
    if (m_job.digitalTested && m_job.digitalImpossible) forceAnalog();
    // Only the value 1 turns pre-caching on.
    if (!m_modifying) m_job.preCache = common::readBuilderDword(kPreCacheAnalog) == 1;
    m_view.preCache = m_job.preCache;
    refresh();
    m_view.actualSize = audio::ActualAudioSizeText(m_job.audioSectors);
    // As the wizard's other pages compute it.
    m_view.freeSpace = wizard::PathFreeText(m_job.containerPath);
}

void AudioOptionsPageCore::setMethod(bool analog, bool write) {
    m_job.audioMethod = analog ? engine::AudioMethod::Analog : engine::AudioMethod::Digital;
    m_view.analog = analog;
    m_view.digital = !analog;
    // Pre-caching is offered only for analog.
    m_view.preCacheEnabled = analog;
    if (write) writeValue(kAudioMethod, analog ? 2 : 1);
}

void AudioOptionsPageCore::forceAnalog() {
    m_view.digitalEnabled = false;
    setMethod(true, true);
}

void AudioOptionsPageCore::onTimer() {
    // digitalTested limits this path to one digital test per job; an analog job gets a CD player
    // check each time this runs.
    if (!m_job.digitalTested && m_job.audioMethod == engine::AudioMethod::Digital) runDigitalTest();
    if (m_job.audioMethod == engine::AudioMethod::Analog) checkCdPlayer();
}

void AudioOptionsPageCore::runDigitalTest() {
    const bool readable = audio::TestDigitalCapability(m_services.access, m_job.disc, m_services.testBox);
    m_job.digitalTested = true;
    m_job.digitalImpossible = !readable;
    // A failed test disables Digital and stores analog as the method.
    if (!readable) forceAnalog();
}

void AudioOptionsPageCore::checkCdPlayer() {
    // Shows any trouble with the drive or the mixer at once.
    audio::CCdPlayer player(m_services.messages, card());
    if (player.open(m_job.disc.driveNumber)) player.close();
}

void AudioOptionsPageCore::digitalClicked(bool nowChecked) {
    // Clicking Digital off means analog; clicking it on runs the digital test again even if one
    // has already run, which can force analog once more.
    setMethod(!nowChecked, true);
    if (nowChecked) runDigitalTest();
    else checkCdPlayer();
}

void AudioOptionsPageCore::analogClicked(bool nowChecked) {
    // The reverse of digitalClicked: turning analog on checks the CD player, and turning it off
    // runs the digital test.
    setMethod(nowChecked, true);
    if (nowChecked) checkCdPlayer();
    else runDigitalTest();
}

void AudioOptionsPageCore::preCacheClicked(bool checked) {
    // Written as 1 or 0, matching the value 1 that open reads as on.
    writeValue(kPreCacheAnalog, checked ? 1 : 0);
    m_job.preCache = checked;
    m_view.preCache = checked;
}

void AudioOptionsPageCore::changeFormat() {
    audio::ChooseAudioFormat(m_job.targetFormat, m_services.chooser, m_services.messages, m_modifying);
    refresh();
}

void AudioOptionsPageCore::refresh() {
    // Bytes per CD frame is computed first because both size texts below use it.
    m_job.bytesPerCdFrame = audio::BytesPerCdFrame(m_job.targetFormat);
    audio::DescribeAudioFormat(m_job.targetFormat, m_view.format);
    m_view.compressedSize = audio::CompressedSizeText(m_job.bytesPerCdFrame, m_job.audioSectors);
    m_view.totalSize = audio::TotalSizeText(m_job.buildData, m_job.dataSectors, m_job.sectorSize, m_job.buildAudio,
                                            m_job.bytesPerCdFrame, m_job.audioSectors);
}

}  // namespace builder::gui
