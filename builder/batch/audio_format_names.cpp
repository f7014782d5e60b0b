/*
 * Translates between textual audio format spellings (a name followed by colon-separated figures)
 * and WaveFormat values. A table links each format tag to its lower-case name and to the figures
 * that follow it. Parsing looks up the name, checks the figure count and ranges, and builds the
 * format through the catalog. It keeps the result only when the catalog serves its layout and a
 * stream from CD audio to it can be opened. AudioFormatText writes a format back in the same
 * spelling, and the two listing functions describe what the catalog serves or can convert CD audio
 * into.
 */
#include "builder/batch/audio_format_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "builder/batch/digits.h"
#include "host/audio/acm.h"
#include "host/audio/format_catalog.h"

namespace builder::batch {

namespace {

using namespace host::audio;
using host::DWORD;
using host::WORD;

// The figures a spelling carries after its name.
enum class Fields { RateBitsChannels, RateChannels, Rate, RateChannelsKbit };

// One spelling: a format tag, its lower-case name, and the figures that follow the name.
struct Spelling {
    WORD tag;
    const char* name;
    Fields fields;
};

// Searched in order, both by tag and by name; each tag and each name appears only once.
constexpr Spelling kSpellings[] = {
    {WAVE_FORMAT_PCM, "pcm", Fields::RateBitsChannels},
    {WAVE_FORMAT_ADPCM, "ms-adpcm", Fields::RateChannels},
    {WAVE_FORMAT_ALAW, "alaw", Fields::RateChannels},
    {WAVE_FORMAT_MULAW, "mulaw", Fields::RateChannels},
    {WAVE_FORMAT_IMA_ADPCM, "ima-adpcm", Fields::RateChannels},
    {WAVE_FORMAT_GSM610, "gsm", Fields::Rate},
    {WAVE_FORMAT_MPEGLAYER3, "mp3", Fields::RateChannelsKbit},
};

const Spelling* spellingOf(WORD tag) {
    for (const Spelling& s : kSpellings)
        if (s.tag == tag) return &s;
    return nullptr;
}

const char* fieldsText(Fields fields) {
    switch (fields) {
    case Fields::RateBitsChannels: return ":RATE:BITS:CHANNELS";
    case Fields::RateChannels: return ":RATE:CHANNELS";
    case Fields::Rate: return ":RATE";
    case Fields::RateChannelsKbit: return ":RATE:CHANNELS:KBIT";
    }
    return "";
}

// The number of figures after the name: "mp3:44100:2:128" needs 3, so 4 fields in all.
std::size_t fieldCount(Fields fields) {
    switch (fields) {
    case Fields::RateBitsChannels: return 3;
    case Fields::RateChannels: return 2;
    case Fields::Rate: return 1;
    case Fields::RateChannelsKbit: return 3;
    }
    return 0;
}

std::string lowerCopy(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The format of spelling `s` with figures `n`; the codec checks them later.
WaveFormat make(const Spelling& s, const std::vector<DWORD>& n) {
    switch (s.fields) {
    case Fields::RateBitsChannels: return pcmFormat(n[0], static_cast<WORD>(n[1]), static_cast<WORD>(n[2]));
    case Fields::Rate: return gsm610Format(n[0]);
    case Fields::RateChannelsKbit: return mp3Format(n[0], static_cast<WORD>(n[1]), n[2]);
    // RateChannels is shared by four tags, so these are told apart by tag below.
    case Fields::RateChannels: break;
    }
    if (s.tag == WAVE_FORMAT_ADPCM) return msAdpcmFormat(n[0], static_cast<WORD>(n[1]));
    if (s.tag == WAVE_FORMAT_IMA_ADPCM) return imaAdpcmFormat(n[0], static_cast<WORD>(n[1]));
    // alaw and mulaw both end up here, and their tag picks the G.711 variant.
    return g711Format(s.tag, n[0], static_cast<WORD>(n[1]));
}

// The extraction converts CD audio into the target: the target counts only
// when a stream to it opens here.
bool offered(const WaveFormat& format) {
    // A query-only open: it builds no stream and only asks whether CD audio converts to `format`.
    return acmStreamOpen(nullptr, cdAudioFormat(), format, ACM_STREAMOPENF_QUERY) == MMSYSERR_NOERROR;
}

}  // namespace

std::string AudioFormatSpellings() {
    std::string text;
    // Follows the catalog's order and skips served tags that have no spelling. Entries read like
    // "pcm:RATE:BITS:CHANNELS (tag name)" and are joined by ", ".
    for (WORD tag : servedFormatTags()) {
        const Spelling* s = spellingOf(tag);
        if (!s) continue;
        if (!text.empty()) text += ", ";
        text += std::string(s->name) + fieldsText(s->fields) + " (" + formatTagName(tag).value_or("?") + ")";
    }
    return text;
}

std::optional<WaveFormat> ParseAudioFormat(const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream in(text);
    // "pcm:44100:16:2" splits into four fields; an empty text yields none.
    for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
    if (fields.empty()) return std::nullopt;
    const std::string name = lowerCopy(fields[0]);
    const auto s = std::find_if(std::begin(kSpellings), std::end(kSpellings),
                                [&](const Spelling& sp) { return name == sp.name; });
    // Names are compared case-insensitively, and a wrong figure count rejects the text.
    if (s == std::end(kSpellings) || fields.size() != 1 + fieldCount(s->fields)) return std::nullopt;
    std::vector<DWORD> figures;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        // Any field that digitsValue does not accept rejects the whole text.
        auto n = digitsValue(fields[i]);
        if (!n) return std::nullopt;
        figures.push_back(*n);
    }
    // CD audio is never made finer than it is: rates from 8000 to 48000 Hz.
    if (figures[0] < 8000 || figures[0] > 48000) return std::nullopt;
    // Only PCM carries a bit depth, and it is limited to 8 or 16.
    if (s->fields == Fields::RateBitsChannels && figures[1] != 8 && figures[1] != 16) return std::nullopt;
    if (s->fields != Fields::Rate) {
        // The channel count is the third figure for PCM and the second otherwise; gsm has none.
        const DWORD channels = figures[s->fields == Fields::RateBitsChannels ? 2 : 1];
        if (channels != 1 && channels != 2) return std::nullopt;
    }
    const WaveFormat format = make(*s, figures);
    // The mp3 kbit figure gets no range check here; the served layout and the stream query decide
    // on it.
    if (!servedLayout(format) || !offered(format)) return std::nullopt;
    return format;
}

std::string AudioFormatText(const WaveFormat& f) {
    const Spelling* s = spellingOf(f.formatTag);
    if (!s) return {};
    std::string text = std::string(s->name) + ":" + std::to_string(f.samplesPerSec);
    switch (s->fields) {
    case Fields::RateBitsChannels: return text + ":" + std::to_string(f.bitsPerSample) + ":" + std::to_string(f.channels);
    case Fields::RateChannels: return text + ":" + std::to_string(f.channels);
    case Fields::Rate: return text;
    case Fields::RateChannelsKbit:
        // Kbit is derived from bytes per second, rounding down: 16000 * 8 / 1000 = 128.
        return text + ":" + std::to_string(f.channels) + ":" + std::to_string(f.avgBytesPerSec * 8 / 1000);
    }
    return text;
}

std::string ListAudioFormats() {
    std::string out;
    for (const WaveFormat& f : formatsConvertibleFrom(cdAudioFormat())) {
        const std::string spelling = AudioFormatText(f);
        // Formats with no spelling, or that no stream from CD audio can be opened to, are left
        // out.
        if (spelling.empty() || !offered(f)) continue;
        char line[160];
        // The spelling is left-aligned in 22 columns, and snprintf cuts off any line longer than
        // 159 characters.
        std::snprintf(line, sizeof line, "%-22s %s: %s\n", spelling.c_str(), formatTagName(f.formatTag).value_or("?").c_str(),
                      formatDescription(f).value_or("").c_str());
        out += line;
    }
    return out;
}

}  // namespace builder::batch
