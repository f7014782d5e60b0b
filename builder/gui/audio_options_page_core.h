#pragma once
// The audio options page without its window: the extraction method and
// the pre-cache option with their registry values ("AudioMethod",
// "PreCacheAnalog"), forcing the analog method on a drive that cannot read
// audio, the format text and the sizes, the 500 ms check, and the levels
// the analog test stores ("WaveFade", "CDFade", "PlayFade"). No Qt here:
// the page's window only shows `view` and forwards clicks.

#include <memory>
#include <string>

#include "builder/audio/audio_converter.h"
#include "builder/audio/audio_extraction.h"
#include "builder/cd/cd_access.h"
#include "builder/engine/build_job.h"
#include "host/audio/format_chooser.h"
#include "host/win/message_box.h"
#include "host/sound/sound_card.h"

namespace builder::gui {

// What the page and its test dialogues work with, owned by the wizard.
struct AudioPageServices {
    host::MessageBoxPort& messages;
    host::audio::FormatChooserPort& chooser;
    audio::DigitalTestBoxPort& testBox;
    cd::CdAccess& access;
    audio::CAudioConverter& converter;  // the digital test's extraction, pre-cache conversions
    std::shared_ptr<host::sound::SoundCard> card;  // null: the system's
};

// Which of the job's three levels a mixer control carries.
enum class Level { WaveOut, CdInput, Master };
// Stores `value` as the job's level and in its registry value.
void StoreLevel(engine::BuildJob& job, Level level, host::DWORD value);

class AudioOptionsPageCore {
public:
    AudioOptionsPageCore(engine::BuildJob& job, bool modifyingQueuedJob, AudioPageServices services);

    struct View {
        std::string title;
        bool digital = true, analog = false, digitalEnabled = true;
        bool preCache = false, preCacheEnabled = false;
        std::string format, actualSize, compressedSize, totalSize, freeSpace;
    };

    // Page opening: method, forced analog, pre-cache, texts.
    void open();
    // The one-shot 500 ms check: the digital test (digital, untested job)
    // or opening and closing the CD player (analog).
    void onTimer();
    void digitalClicked(bool nowChecked);
    void analogClicked(bool nowChecked);
    void preCacheClicked(bool checked);
    // "&Change Wav Fmt".
    void changeFormat();
    // The format text and the sizes.
    void refresh();

    const View& view() const { return m_view; }
    engine::BuildJob& job() { return m_job; }
    bool modifying() const { return m_modifying; }
    const AudioPageServices& services() const { return m_services; }
    std::shared_ptr<host::sound::SoundCard> card() const;

private:
    void setMethod(bool analog, bool write);
    void forceAnalog();
    void runDigitalTest();
    void checkCdPlayer();

    engine::BuildJob& m_job;
    bool m_modifying;
    AudioPageServices m_services;
    View m_view;
};

}  // namespace builder::gui
