/*
 * Keeps the builder's target wave format in the product registry key and lets the person pick it
 * through the compression manager's format chooser. ChooseAudioFormat runs the chooser, then tries
 * a conversion stream from CD audio into the result, and it restores or resets the format when
 * that stream fails. Unless a queued job is being modified, it ends by writing the format through
 * SaveAudioFormat. LoadAudioFormat reads back the same values and falls back to CD audio,
 * rewriting the registry, when any value is missing or the extra bytes do not fit.
 * DescribeAudioFormat and BytesPerCdFrame only read a format already in hand.
 */
#include "builder/audio/audio_format.h"

#include <algorithm>
#include <array>

#include "builder/audio/audio_strings.h"
#include "host/audio/acm.h"
#include "host/registry/registry.h"

namespace builder::audio {

using namespace host::audio;

namespace {

// The trailing blanks belong to the title; the tests compare it character for character.
constexpr const char* kChooserTitle = "Audio Quality      ";

// Callers test the returned key and do nothing when it is empty, so a missing or unopenable
// product key never stops loading or saving.
host::RegKey productKey() { return host::RegKey::create(host::HKEY_LOCAL_MACHINE, kProductKey); }

// Every error box uses the builder caption, a single OK button and the stop icon; `id` picks the
// string from kAudioStrings and `args` fill it in.
void showError(host::MessageBoxPort& messages, unsigned id, const host::MessageArgs& args) {
    messages.show(kAudioStrings.format(id, args), kBuilderCaption, host::MB_OK | host::MB_ICONSTOP);
}

// Opens and closes a test stream from CD audio; the manager's result.
MMRESULT testStream(const WaveFormat& format) {
    // A trial conversion from CD audio into `format`; the stream is closed only when it opened.
    HACMSTREAM stream = nullptr;
    const MMRESULT rc =
        acmStreamOpen(&stream, cdAudioFormat(), format, ACM_STREAMOPENF_NONREALTIME);
    if (rc == MMSYSERR_NOERROR) acmStreamClose(stream);
    return rc;
}

}  // namespace

std::optional<std::string> ReadBuilderBinary(const char* name, std::size_t maxBytes) {
    host::RegKey key = productKey();
    if (!key) return std::nullopt;
    auto value = key.value(name);
    // A value longer than maxBytes is rejected whole rather than cut down to maxBytes.
    if (!value || value->data.size() > maxBytes) return std::nullopt;
    return value->data;
}

bool ChooseAudioFormat(WaveFormat& format, FormatChooserPort& chooser,
                       host::MessageBoxPort& messages, bool modifyingQueuedJob) {
    const WaveFormat source = cdAudioFormat();
    for (;;) {
        // The whole previous format comes back after an impossible choice:
        // its fixed part alone would pair it with the new choice's extra bytes.
        const WaveFormat previous = format;
        // The chooser opens on the current format, may write up to 18 fixed plus 64 extra bytes
        // into it, and lists only formats that accept CD audio as input.
        ACMFORMATCHOOSE choose;
        choose.fdwStyle = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
        choose.pwfx = &format;
        choose.cbwfx = kFormatBufferSize;
        choose.pszTitle = kChooserTitle;
        choose.fdwEnum = ACM_FORMATENUMF_INPUT;
        choose.pwfxEnum = &source;
        const MMRESULT chooseResult = acmFormatChoose(&choose, chooser);
        // Any chooser failure other than a cancel ends the loop with whatever the chooser left in
        // `format`; that format is still saved below.
        if (chooseResult != MMSYSERR_NOERROR && chooseResult != ACMERR_CANCELED) {
            showError(messages, 148, {"acmFormatChoose", static_cast<int>(chooseResult)});
            break;
        }
        // A cancel also reaches this trial open, so a current format that cannot be converted is
        // caught even when nothing new was chosen.
        const MMRESULT openResult = testStream(format);
        if (openResult == MMSYSERR_NOERROR) break;
        if (openResult == ACMERR_NOTPOSSIBLE) {
            showError(messages, 149, {});
            // With a cancel, the restored format is replaced by CD audio just below; otherwise the
            // chooser reopens on it.
            format = previous;
        } else {
            showError(messages, 148, {"acmStreamOpen", static_cast<int>(openResult)});
        }
        if (chooseResult == ACMERR_CANCELED) {
            // Cancelled on a format that cannot be used: asking again could
            // never end (a closed console cancels every time).
            format = source;
            break;
        }
    }
    // PCM carries no extra bytes, so any the chooser left are dropped before saving.
    if (format.formatTag == WAVE_FORMAT_PCM) format.extra.clear();
    if (!modifyingQueuedJob) SaveAudioFormat(format);
    return true;
}

void SaveAudioFormat(const WaveFormat& format) {
    host::RegKey key = productKey();
    if (!key) return;
    key.setDword("WaveFormat", format.formatTag);
    key.setDword("WaveChannels", format.channels);
    key.setDword("WaveSamples", format.samplesPerSec);
    key.setDword("WaveBits", format.bitsPerSample);
    key.setDword("WaveBytesSec", format.avgBytesPerSec);
    key.setDword("WaveBlockAlign", format.blockAlign);
    key.setDword("WaveCBSize", format.cbSize());
    key.setBinary("WaveCBData",
                  std::string(reinterpret_cast<const char*>(format.extra.data()), format.extra.size()));
}

// When the tag cannot be named, `text` is left untouched; when only the details fail, the tag name
// stands alone.
bool DescribeAudioFormat(const WaveFormat& format, std::string& text) {
    std::string tagName, details;
    if (acmFormatTagDetails(format.formatTag, &tagName) != MMSYSERR_NOERROR) return false;
    text = tagName;
    if (acmFormatDetails(format, &details) == MMSYSERR_NOERROR) text += ", " + details;
    return true;
}

void LoadAudioFormat(WaveFormat& format) {
    static constexpr const char* kNames[] = {"WaveFormat",     "WaveChannels", "WaveSamples",
                                             "WaveBits",       "WaveBlockAlign", "WaveBytesSec",
                                             "WaveCBSize"};
    std::array<DWORD, 7> v{};
    bool ok = true;
    // The loop stops at the first failed read, and `ok` false then skips the extra bytes and
    // forces the reset below.
    for (std::size_t i = 0; i < v.size() && ok; ++i) {
        const auto value = common::readBuilderDword(kNames[i], 0);
        ok = value.has_value();
        if (ok) v[i] = *value;
    }
    std::optional<std::string> extra;
    if (ok) extra = ReadBuilderBinary("WaveCBData", kMaxExtraBytes);
    // The extra bytes must fit the job's buffer and be there in full.
    const DWORD cbSize = v[6];
    ok = ok && extra && cbSize <= kMaxExtraBytes && extra->size() >= cbSize;
    // The reset writes CD audio: 44100 samples × 2 channels × 2 bytes gives 176400 bytes per
    // second, with a block align of 4. "WaveCBData" is not written.
    if (!ok) {
        host::RegKey key = productKey();
        if (key) {
            key.setDword("WaveFormat", 1);
            key.setDword("WaveChannels", 2);
            key.setDword("WaveSamples", 44100);
            key.setDword("WaveBits", 16);
            key.setDword("WaveBytesSec", 176400);
            key.setDword("WaveCBSize", 0);
            key.setDword("WaveBlockAlign", 4);
        }
        format = cdAudioFormat();
        return;
    }
    // The indexes follow the kNames order, where "WaveBlockAlign" comes before "WaveBytesSec", so
    // v[4] is the block align and v[5] the bytes per second.
    format.formatTag = static_cast<host::WORD>(v[0]);
    format.channels = static_cast<host::WORD>(v[1]);
    format.samplesPerSec = v[2];
    format.bitsPerSample = static_cast<host::WORD>(v[3]);
    format.blockAlign = static_cast<host::WORD>(v[4]);
    format.avgBytesPerSec = v[5];
    // Only the first cbSize bytes are kept, even when the stored value is longer.
    format.extra.assign(extra->begin(), extra->begin() + cbSize);
    if (format.formatTag == WAVE_FORMAT_PCM) format.extra.clear();
}

DWORD BytesPerCdFrame(const WaveFormat& format) {
    // This also guards the division below against a zero divisor.
    if (format.avgBytesPerSec == 0) return 0;
    // For example, 22050 Hz 16-bit stereo is 88200 bytes/s: 176400 ÷ 88200 = 2, and 2352 ÷ 2 =
    // 1176. GSM at 1625 bytes/s gives 2352 ÷ 108.55… = 21.67, which truncates to 21.
    return static_cast<DWORD>(2352.0 / (176400.0 / format.avgBytesPerSec));
}

}  // namespace builder::audio
