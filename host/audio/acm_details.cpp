// Format tag names, format descriptions, enumeration and suggestion.
#include "host/audio/acm.h"
#include "host/audio/format_catalog.h"

namespace host::audio {

// The name is written only on success, so a caller's string is left as it was when the tag is not
// served.
MMRESULT acmFormatTagDetails(WORD formatTag, std::string* name) {
    if (!name) return MMSYSERR_INVALPARAM;
    auto tagName = formatTagName(formatTag);
    if (!tagName) return ACMERR_NOTPOSSIBLE;
    *name = *tagName;
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatDetails(const WaveFormat& format, std::string* description) {
    if (!description) return MMSYSERR_INVALPARAM;
    auto text = formatDescription(format);
    if (!text) return ACMERR_NOTPOSSIBLE;
    *description = *text;
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatEnum(const WaveFormat& input, std::vector<WaveFormat>* formats) {
    if (!formats) return MMSYSERR_INVALPARAM;
    // A format counts as served when the catalog gives it a block layout.
    if (!servedLayout(input)) return ACMERR_NOTPOSSIBLE;
    *formats = formatsConvertibleFrom(input);
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatSuggest(const WaveFormat& source, WaveFormat* destination, DWORD flags) {
    constexpr DWORD known = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                            ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
    if (!destination) return MMSYSERR_INVALPARAM;
    // Unknown flag bits are refused before the source is examined.
    if (flags & ~known) return MMSYSERR_INVALFLAG;
    if (!servedLayout(source)) return ACMERR_NOTPOSSIBLE;
    // Only PCM is ever suggested, so a fixed tag other than PCM cannot be met.
    if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && destination->formatTag != WAVE_FORMAT_PCM)
        return ACMERR_NOTPOSSIBLE;
    const WORD channels =
        (flags & ACM_FORMATSUGGESTF_NCHANNELS) ? destination->channels : source.channels;
    const DWORD rate = (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? destination->samplesPerSec
                                                                   : source.samplesPerSec;
    // Unfixed bits default to 16 rather than the source's, since a source such as 4-bit ADPCM has
    // no PCM equivalent; e.g. IMA 22050 Hz mono with tag and bits fixed gives PCM 22050 Hz, 16
    // bit, mono.
    const WORD bits = (flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) ? destination->bitsPerSample : 16;
    const WaveFormat suggested = pcmFormat(rate, bits, channels);
    // The QUERY open accepts a null stream and only tests the pair; any non-zero result counts as
    // impossible.
    if (!servedLayout(suggested) || acmStreamOpen(nullptr, source, suggested, ACM_STREAMOPENF_QUERY))
        return ACMERR_NOTPOSSIBLE;
    *destination = suggested;
    return MMSYSERR_NOERROR;
}

}  // namespace host::audio
