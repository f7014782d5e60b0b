#pragma once
// CAudioConverter: the builder's audio writer. It turns a raw CD-audio PCM
// file into a WAV file of the job's format (ConvertPcmFile, after a
// pre-cached analog recording) and carries the state that digital
// extraction shares with it: the stop, cancelled and pause flags and the
// running counts of sectors read and bytes written.
//
// Everything runs on the caller's thread; between chunks the progress port
// is pumped so Cancel (and, for extraction, pause and stop) take effect at
// the next chunk boundary.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "builder/audio/conversion_progress.h"
#include "builder/audio/conversion_stream.h"
#include "builder/audio/wav_writer.h"
#include "builder/cd/cd_access.h"
#include "host/win/message_box.h"

namespace builder::audio {

class CAudioConverter {
public:
    CAudioConverter(host::MessageBoxPort& messages, ConversionProgressPort& progress);

    // Converts `sourceSize` bytes of raw CD audio in `source` into a WAV file
    // at `target` in `format`, behind the conversion dialogue. True when the
    // WAV file is complete; false when the person cancelled (the file is
    // still completed with what was converted) or an error was shown
    // (148 for the manager, 108 when a file cannot be opened, 136 when the
    // target cannot be written; the target then keeps zero lengths).
    bool ConvertPcmFile(const std::filesystem::path& source, const std::filesystem::path& target,
                        const WaveFormat& format, std::uint64_t sourceSize);

    // Copies sectors start <= s < end of drive `letter` as CD audio into a
    // WAV file at `target` in `format`, converting chunk by chunk. The audio
    // is completed with silence to whole chunks of 32768 source bytes (a
    // codec's longer conversion chunk is cut there, so no silent codec
    // blocks follow), and the codec's last block is completed. True when the WAV file is complete,
    // also after stop() or Cancel on the read-error question (the file then
    // holds what was read); false after a shown error (148, 108 or 136; a
    // file already begun keeps zero lengths). An unreadable sector asks
    // message 120 (Retry / Cancel) when `askOnReadError`, else ends the track
    // there without a word. Between chunks the message pump runs, so pause(),
    // resume() and stop() called from it take effect at the next chunk.
    // Messages 108 and 136 name `shownPath` (the path as the person gave
    // it, a DOS path), or the target itself when it is empty.
    bool ExtractTrack(cd::CdAccess& access, char letter, const WaveFormat& format,
                      const std::filesystem::path& target, std::uint32_t start, std::uint32_t end,
                      bool askOnReadError, const std::string& shownPath = {});
    // What the extraction loop runs between chunks (the caller's window
    // messages); while paused it runs repeatedly, a few milliseconds apart.
    void setMessagePump(std::function<void()> pump) { m_pump = std::move(pump); }

    // Flags for the extraction loop and the build engine.
    void pause() { m_pause = true; }
    void resume() { m_pause = false; }
    void stop() { m_stop = true; }
    bool paused() const { return m_pause; }
    bool stopped() const { return m_stop; }
    bool cancelled() const { return m_cancelled; }

    // Running counts for progress and the build summary; only reset() clears them.
    std::uint64_t sectorsRead() const { return m_sectorsRead; }
    std::uint64_t bytesWritten() const { return m_bytesWritten; }
    void resetCounters() { m_sectorsRead = m_bytesWritten = 0; }

    // Source bytes converted so far by ConvertPcmFile.
    std::uint64_t convertedBytes() const { return m_converted; }

    // How often the percentage line is refreshed (1 s by default).
    void setProgressInterval(std::chrono::milliseconds interval) { m_progressInterval = interval; }
    const std::string& caption() const { return m_caption; }

private:
    bool runConversion(const std::filesystem::path& source, const std::filesystem::path& target,
                       const WaveFormat& format, std::uint64_t sourceSize);
    // Opens the conversion to `format` and creates the WAV file `target`;
    // a failure has been shown.
    bool openOutput(AudioConversionStream& stream, WavFileWriter& wav, const WaveFormat& format,
                    const std::filesystem::path& target, const std::string& shownPath);
    bool pumpAndAskCancel();
    void showPercentage(std::uint64_t sourceSize);
    void showError(unsigned id, const std::string& path);
    bool extractChunks(cd::CdAccess& access, char letter, std::uint32_t start, std::uint32_t end,
                       bool askOnReadError, AudioConversionStream& stream, const ConvertedSink& write);

    host::MessageBoxPort& m_messages;
    ConversionProgressPort& m_progress;
    std::string m_caption;
    std::chrono::milliseconds m_progressInterval{1000};
    std::chrono::steady_clock::time_point m_lastProgress;
    std::function<void()> m_pump;

    bool m_stop = false;
    bool m_cancelled = false;
    bool m_pause = false;
    std::uint64_t m_converted = 0;
    std::uint64_t m_sectorsRead = 0;
    std::uint64_t m_bytesWritten = 0;
};

}  // namespace builder::audio
