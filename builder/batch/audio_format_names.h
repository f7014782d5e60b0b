#pragma once
// The audio formats a batch build can be given, spelt for the command line:
// a name per format tag of the codec catalogue followed by the figures that
// format needs, e.g. pcm:22050:16:2, ima-adpcm:22050:2, gsm:8000,
// mp3:44100:2:128. The names are listed in the order of the catalogue's
// served tags; what this machine can actually convert CD audio into decides
// whether a spelling is accepted.

#include <optional>
#include <string>

#include "host/audio/wave_format.h"

namespace builder::batch {

// Every spelling, one per served format tag, e.g.
// "pcm:RATE:BITS:CHANNELS (PCM)", separated by ", ".
std::string AudioFormatSpellings();

// The format `text` names, when this machine can convert CD audio into it;
// nothing for anything else (unknown name, figures the codec refuses).
std::optional<host::audio::WaveFormat> ParseAudioFormat(const std::string& text);

// How `format` is spelt on the command line; empty for a format of a tag
// without a spelling.
std::string AudioFormatText(const host::audio::WaveFormat& format);

// The formats this machine offers for CD audio, one a line: the spelling,
// then the codec's name and the format's description.
std::string ListAudioFormats();

}  // namespace builder::batch
