/*
 * Decides which wave formats the codecs serve, and builds and describes them. servedLayout checks
 * channels and rate, then applies a per-tag rule that recomputes the block layout from the other
 * fields. A format is rejected when its stored samples-per-block field disagrees with that layout.
 * The builder functions fill in fields those same rules accept. formatsConvertibleFrom lists
 * builder results as destinations, and formatDescription turns a served format into display text.
 */
#include "host/audio/format_catalog.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace host::audio {
namespace {

// Every served format must have a rate within these bounds, whatever its tag.
constexpr DWORD kMinRate = 1000;
constexpr DWORD kMaxRate = 192000;
// These rates are used only by formatsConvertibleFrom. PCM is offered at the seven rates, and
// every other block codec at the four.
constexpr std::array<DWORD, 7> kPcmRates = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr std::array<DWORD, 4> kCodecRates = {8000, 11025, 22050, 44100};

// The seven predictor pairs every MS ADPCM format carries.
constexpr std::array<std::array<short, 2>, 7> kMsCoefficients = {
    {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};

// mpeg1Rate picks the long frame size in mp3Layout and mp3Format; mpegRate is the whole set of MP3
// rates that are accepted.
bool mpeg1Rate(DWORD rate) { return rate == 32000 || rate == 44100 || rate == 48000; }
bool mpegRate(DWORD rate) {
    return mpeg1Rate(rate) || rate == 16000 || rate == 22050 || rate == 24000 || rate == 8000 ||
           rate == 11025 || rate == 12000;
}

// The block size grows with the rate in 256-byte steps per channel, and never falls below one
// step. For example, 44100 Hz stereo gives 256 × 2 × 4 = 2048, and 8000 Hz mono gives 256.
WORD adpcmBlockAlign(DWORD rate, WORD channels) {
    return static_cast<WORD>(256 * channels * std::max<DWORD>(1, rate / 11025));
}

std::string rateText(DWORD rate) {
    char text[32];
    // The rate is split into whole kilohertz and three digits, so 44100 shows as "44.100 kHz" and
    // 8000 as "8.000 kHz".
    std::snprintf(text, sizeof text, "%u.%03u kHz", rate / 1000, rate % 1000);
    return text;
}

// Any count other than 1 reads as Stereo; basicFieldsOk admits only 1 or 2.
const char* channelText(WORD channels) { return channels == 1 ? "Mono" : "Stereo"; }

bool basicFieldsOk(const WaveFormat& f) {
    return f.channels >= 1 && f.channels <= 2 && f.samplesPerSec >= kMinRate &&
           f.samplesPerSec <= kMaxRate;
}

std::optional<BlockLayout> pcmLayout(const WaveFormat& f) {
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return std::nullopt;
    // Each frame must be exactly the samples of all channels, and the byte rate must agree. For
    // 44100 Hz, 16-bit stereo, that is blockAlign 4 and 176400 bytes per second.
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return std::nullopt;
    if (f.avgBytesPerSec != f.samplesPerSec * f.blockAlign) return std::nullopt;
    return BlockLayout{1, f.blockAlign};
}

std::optional<BlockLayout> imaLayout(const WaveFormat& f) {
    // The block header takes 4 bytes per channel, and the rest holds 4-bit samples. One more
    // sample sits in the header itself, hence the + 1.
    const std::size_t header = 4u * f.channels;
    if (f.bitsPerSample != 4 || f.blockAlign <= header || f.blockAlign % header != 0)
        return std::nullopt;
    // Example: blockAlign 512 mono gives (512 − 4) × 8 / 4 + 1 = 1017 frames. For 2048 stereo it
    // gives 2040 × 8 / 8 + 1 = 2041.
    const std::size_t spb = (f.blockAlign - header) * 8 / (4 * f.channels) + 1;
    if (samplesPerBlockField(f) != spb) return std::nullopt;
    return BlockLayout{spb, f.blockAlign};
}

std::optional<BlockLayout> msLayout(const WaveFormat& f) {
    const std::size_t header = 7u * f.channels;
    // The extra bytes must hold the samples-per-block field, a coefficient count, and four bytes
    // for each counted pair.
    if (f.bitsPerSample != 4 || f.blockAlign <= header || f.extra.size() < 4) return std::nullopt;
    const std::size_t coefs = loadLe16(f.extra.data() + 2);
    if (coefs < 1 || f.extra.size() < 4 + 4 * coefs) return std::nullopt;
    // The block header takes 7 bytes per channel and carries two samples per channel, hence the +
    // 2. A 256-byte mono block gives 249 × 2 + 2 = 500 frames.
    const std::size_t spb = (f.blockAlign - header) * 2 / f.channels + 2;
    if (samplesPerBlockField(f) != spb) return std::nullopt;
    return BlockLayout{spb, f.blockAlign};
}

std::optional<BlockLayout> gsmLayout(const WaveFormat& f) {
    // Only this fixed mono layout is accepted: 320 frames in 65-byte blocks.
    if (f.channels != 1 || f.blockAlign != 65 || samplesPerBlockField(f) != 320)
        return std::nullopt;
    return BlockLayout{320, 65};
}

std::optional<BlockLayout> g711Layout(const WaveFormat& f) {
    if (f.bitsPerSample != 8 || f.blockAlign != f.channels) return std::nullopt;
    return BlockLayout{1, f.blockAlign};
}

std::optional<BlockLayout> mp3Layout(const WaveFormat& f) {
    if (!mpegRate(f.samplesPerSec)) return std::nullopt;
    const std::size_t frameSamples = mpeg1Rate(f.samplesPerSec) ? 1152 : 576;
    // A zero byte rate is treated as 320 kbit/s. Any rate is clamped to 8–320 before the frame
    // size is computed.
    const std::size_t kbit = f.avgBytesPerSec ? f.avgBytesPerSec * 8 / 1000 : 320;
    // The frame size is the truncated quotient plus one byte, and the result is marked variable.
    // For 44100 Hz at 128 kbit/s: 144 × 128 × 1000 / 44100 = 417, so the frame size is 418.
    const std::size_t frameBytes = frameSamples / 8 * std::clamp<std::size_t>(kbit, 8, 320) *
                                       1000 / f.samplesPerSec + 1;
    return BlockLayout{frameSamples, frameBytes, true};
}

}  // namespace

// The field is the first two extra bytes. With fewer than two, it is absent, and the layout checks
// then compare unequal and reject the format.
std::optional<WORD> samplesPerBlockField(const WaveFormat& format) {
    if (format.extra.size() < 2) return std::nullopt;
    return loadLe16(format.extra.data());
}

std::optional<BlockLayout> servedLayout(const WaveFormat& f) {
    if (!basicFieldsOk(f)) return std::nullopt;
    switch (f.formatTag) {
        case WAVE_FORMAT_PCM: return pcmLayout(f);
        case WAVE_FORMAT_ADPCM: return msLayout(f);
        case WAVE_FORMAT_ALAW:
        case WAVE_FORMAT_MULAW: return g711Layout(f);
        case WAVE_FORMAT_IMA_ADPCM: return imaLayout(f);
        case WAVE_FORMAT_GSM610: return gsmLayout(f);
        case WAVE_FORMAT_MPEGLAYER3: return mp3Layout(f);
        default: return std::nullopt;
    }
}

std::optional<std::string> formatTagName(WORD tag) {
    switch (tag) {
        case WAVE_FORMAT_PCM: return "PCM";
        case WAVE_FORMAT_ADPCM: return "MS ADPCM";
        case WAVE_FORMAT_ALAW: return "CCITT A-Law";
        case WAVE_FORMAT_MULAW: return "CCITT u-Law";
        case WAVE_FORMAT_IMA_ADPCM: return "IMA ADPCM";
        case WAVE_FORMAT_GSM610: return "GSM 6.10";
        case WAVE_FORMAT_MPEGLAYER3: return "MPEG Layer-3";
        default: return std::nullopt;
    }
}

std::vector<WORD> servedFormatTags() {
    return {WAVE_FORMAT_PCM,       WAVE_FORMAT_ADPCM,  WAVE_FORMAT_ALAW,      WAVE_FORMAT_MULAW,
            WAVE_FORMAT_IMA_ADPCM, WAVE_FORMAT_GSM610, WAVE_FORMAT_MPEGLAYER3};
}

std::optional<std::string> formatDescription(const WaveFormat& f) {
    if (!servedLayout(f)) return std::nullopt;
    const std::string rate = rateText(f.samplesPerSec);
    const std::string channels = channelText(f.channels);
    switch (f.formatTag) {
        case WAVE_FORMAT_GSM610: return rate + ", " + channels;
        case WAVE_FORMAT_MPEGLAYER3:
            // The MP3 bit rate comes back from the byte rate: 16000 × 8 / 1000 shows as 128
            // kBit/s.
            return std::to_string(f.avgBytesPerSec * 8 / 1000) + " kBit/s, " + rate + ", " +
                   channels;
        default:
            return rate + ", " + std::to_string(f.bitsPerSample) + " Bit, " + channels;
    }
}

WaveFormat imaAdpcmFormat(DWORD rate, WORD channels) {
    WaveFormat f;
    f.formatTag = WAVE_FORMAT_IMA_ADPCM;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.blockAlign = adpcmBlockAlign(rate, channels);
    f.bitsPerSample = 4;
    // This uses the same formula as imaLayout, so the built format passes its own check. At 22050
    // Hz mono the field is 1017.
    const WORD spb = static_cast<WORD>((f.blockAlign - 4 * channels) * 8 / (4 * channels) + 1);
    // The byte rate is derived from whole blocks. At 8000 Hz mono MS ADPCM, for example, it is
    // 8000 × 256 / 500 = 4096.
    f.avgBytesPerSec = rate * f.blockAlign / spb;
    f.extra.resize(2);
    storeLe16(f.extra.data(), spb);
    return f;
}

WaveFormat msAdpcmFormat(DWORD rate, WORD channels) {
    WaveFormat f;
    f.formatTag = WAVE_FORMAT_ADPCM;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.blockAlign = adpcmBlockAlign(rate, channels);
    f.bitsPerSample = 4;
    // This mirrors msLayout's formula, and the seven coefficient pairs written below satisfy its
    // count check.
    const WORD spb = static_cast<WORD>((f.blockAlign - 7 * channels) * 2 / channels + 2);
    f.avgBytesPerSec = rate * f.blockAlign / spb;
    appendLe16(f.extra, spb);
    appendLe16(f.extra, static_cast<WORD>(kMsCoefficients.size()));
    for (const auto& pair : kMsCoefficients) {
        appendLe16(f.extra, static_cast<WORD>(pair[0]));
        appendLe16(f.extra, static_cast<WORD>(pair[1]));
    }
    return f;
}

WaveFormat gsm610Format(DWORD rate) {
    WaveFormat f;
    f.formatTag = WAVE_FORMAT_GSM610;
    f.channels = 1;
    f.samplesPerSec = rate;
    f.blockAlign = 65;
    f.bitsPerSample = 0;
    // At 8000 Hz this gives 8000 × 65 / 320 = 1625 bytes per second.
    f.avgBytesPerSec = rate * 65 / 320;
    appendLe16(f.extra, 320);
    return f;
}

WaveFormat g711Format(WORD tag, DWORD rate, WORD channels) {
    WaveFormat f;
    f.formatTag = tag;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.blockAlign = channels;
    f.bitsPerSample = 8;
    f.avgBytesPerSec = rate * channels;
    return f;
}

WaveFormat mp3Format(DWORD rate, WORD channels, DWORD kbit) {
    WaveFormat f;
    f.formatTag = WAVE_FORMAT_MPEGLAYER3;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.avgBytesPerSec = kbit * 1000 / 8;
    f.blockAlign = 1;
    f.bitsPerSample = 0;
    const DWORD frameSamples = mpeg1Rate(rate) ? 1152 : 576;
    appendLe16(f.extra, 1);     // MPEG
    appendLe32(f.extra, 0);     // ISO padding
    // This is the truncated frame size without mp3Layout's extra byte: 417 for 44100 Hz at 128
    // kbit/s.
    appendLe16(f.extra, static_cast<WORD>(frameSamples / 8 * kbit * 1000 / rate));
    appendLe16(f.extra, 1);     // frames per block
    appendLe16(f.extra, 1393);  // codec delay in samples, as players expect it
    return f;
}

// The list does not depend on the source's fields, as long as the source is served. An unserved
// source gets an empty list. Otherwise the result is 28 PCM, 8 MS ADPCM, 16 G.711, 8 IMA ADPCM, 4
// GSM and 11 MP3 formats.
std::vector<WaveFormat> formatsConvertibleFrom(const WaveFormat& source) {
    std::vector<WaveFormat> list;
    if (!servedLayout(source)) return list;
    for (DWORD rate : kPcmRates)
        for (WORD bits : {8, 16})
            for (WORD ch : {1, 2}) list.push_back(pcmFormat(rate, bits, ch));
    for (DWORD rate : kCodecRates)
        for (WORD ch : {1, 2}) list.push_back(msAdpcmFormat(rate, ch));
    for (WORD tag : {WAVE_FORMAT_ALAW, WAVE_FORMAT_MULAW})
        for (DWORD rate : kCodecRates)
            for (WORD ch : {1, 2}) list.push_back(g711Format(tag, rate, ch));
    for (DWORD rate : kCodecRates)
        for (WORD ch : {1, 2}) list.push_back(imaAdpcmFormat(rate, ch));
    for (DWORD rate : kCodecRates) list.push_back(gsm610Format(rate));
    for (DWORD kbit : {128, 160, 192, 256, 320}) list.push_back(mp3Format(44100, 2, kbit));
    for (DWORD kbit : {64, 128}) list.push_back(mp3Format(44100, 1, kbit));
    list.push_back(mp3Format(22050, 2, 64));
    list.push_back(mp3Format(22050, 1, 32));
    list.push_back(mp3Format(11025, 1, 16));
    list.push_back(mp3Format(8000, 1, 8));
    return list;
}

}  // namespace host::audio
