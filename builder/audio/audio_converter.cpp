/*
 * Turns a raw CD-audio file into a WAV file behind a progress dialogue, one chunk at a time on the
 * caller's thread. ConvertPcmFile opens the dialogue and resets the stop, cancelled and
 * converted-byte state. It then hands over to runConversion, which opens the conversion stream and
 * the WAV writer through openOutput and writes the header. runConversion then loops: pump the
 * dialogue, refresh the percentage once per interval, and either finish the file on stop or read
 * and convert the next source chunk. Each failure is shown through showError before false is
 * returned, and the dialogue is closed with 1 on success and 255 otherwise.
 */
#include "builder/audio/audio_converter.h"

#include <fstream>

#include "builder/audio/audio_strings.h"
#include "host/audio/acm.h"

namespace builder::audio {

CAudioConverter::CAudioConverter(host::MessageBoxPort& messages, ConversionProgressPort& progress)
    : m_messages(messages), m_progress(progress), m_caption(kBuilderCaption) {}

void CAudioConverter::showError(unsigned id, const std::string& path) {
    m_messages.show(kAudioStrings.format(id, {path}), m_caption, host::MB_OK | host::MB_ICONSTOP);
}

// Returns true only when the pump reported a cancel request and the person confirmed it with OK.
// It then sets both m_stop and m_cancelled, so the loop finishes the file on this same pass and
// ConvertPcmFile closes with 255. A declined question leaves the flags untouched.
bool CAudioConverter::pumpAndAskCancel() {
    if (!m_progress.pump()) return false;
    const int answer = m_messages.show(kAudioStrings.text(125), m_caption,
                                       host::MB_OKCANCEL | host::MB_ICONQUESTION);
    if (answer != host::IDOK) return false;
    m_stop = m_cancelled = true;
    return true;
}

void CAudioConverter::showPercentage(std::uint64_t sourceSize) {
    // An empty source is converted as soon as it starts.
    const std::uint64_t percent = sourceSize ? m_converted * 100 / sourceSize : 100;
    m_progress.setProgressText(kAudioStrings.format(221, {static_cast<long long>(percent)}));
    m_lastProgress = std::chrono::steady_clock::now();
}

bool CAudioConverter::ConvertPcmFile(const std::filesystem::path& source,
                                     const std::filesystem::path& target,
                                     const WaveFormat& format, std::uint64_t sourceSize) {
    m_progress.open();
    std::string tagName;
    host::audio::acmFormatTagDetails(format.formatTag, &tagName);
    m_progress.setStatusText(kAudioStrings.format(220, {tagName}));
    // These are reset on every call, so a stop or cancel left over from an earlier conversion or
    // extraction cannot end this one at once.
    m_stop = m_cancelled = false;
    m_converted = 0;
    m_lastProgress = std::chrono::steady_clock::now();
    const bool complete = runConversion(source, target, format, sourceSize);
    // A stop at the end of the source gives 1. A confirmed cancel gives 255, even though
    // runConversion still completed the file.
    const int result = complete && !m_cancelled ? 1 : 255;
    m_progress.close(result);
    return result != 255;
}

bool CAudioConverter::openOutput(AudioConversionStream& stream, WavFileWriter& wav,
                                 const WaveFormat& format, const std::filesystem::path& target,
                                 const std::string& shownPath) {
    if (!stream.open(format)) return false;
    if (!wav.create(target)) {
        showError(108, shownPath);
        return false;
    }
    return true;
}

bool CAudioConverter::runConversion(const std::filesystem::path& source,
                                    const std::filesystem::path& target, const WaveFormat& format,
                                    std::uint64_t sourceSize) {
    AudioConversionStream stream(m_messages, m_caption);
    WavFileWriter wav;
    if (!openOutput(stream, wav, format, target, target.string())) return false;
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        wav.close();
        showError(108, source.string());
        return false;
    }
    if (!wav.writeHeader(format)) {
        showError(136, target.string());
        return false;
    }
    const ConvertedSink write = [&](std::span<const BYTE> bytes) {
        if (wav.append(bytes)) return true;
        showError(136, target.string());
        return false;
    };
    for (;;) {
        // The return value is not needed: a confirmed cancel has already set m_stop, and the check
        // below sees it on this pass.
        pumpAndAskCancel();
        if (std::chrono::steady_clock::now() - m_lastProgress >= m_progressInterval)
            showPercentage(sourceSize);
        // This path serves both the end of the source and a confirmed cancel. finish flushes the
        // audio the stream still holds through write, and complete fills in the header lengths.
        if (m_stop) {
            if (!stream.finish(write)) return false;
            if (!wav.complete()) {
                showError(136, target.string());
                return false;
            }
            return true;
        }
        // This reads at most one source chunk. A short final read still reports its byte count
        // through gcount.
        in.read(reinterpret_cast<char*>(stream.sourceBuffer()), stream.sourceLength());
        const auto got = static_cast<DWORD>(in.gcount());
        // Zero bytes means end of file unless the stream went bad. End of file sets m_stop, so the
        // next pass pumps and refreshes the percentage once more (now 100%) before finishing.
        if (got == 0) {
            if (in.bad()) {
                showError(108, source.string());
                return false;
            }
            m_stop = true;
            continue;
        }
        m_converted += got;
        if (!stream.convert(got, write)) return false;
    }
}

}  // namespace builder::audio
