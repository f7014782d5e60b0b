#pragma once
// Buffers whose device consumes bytes at the format's byte rate by the
// monotonic clock: the null device, and the file sink, which also writes
// every byte into a WAV file at the moment the cursor passes it (a recorder
// thread catches up every few milliseconds, and before the program may
// overwrite anything), so the file holds exactly what a listener would have
// heard, loops and silences included.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "host/sound/looping_buffer.h"

namespace host::sound {

class ClockedBuffer : public LoopingBuffer {
public:
    using LoopingBuffer::LoopingBuffer;

protected:
    std::uint64_t consumedLocked() override;
    void startDevice() override { m_started = std::chrono::steady_clock::now(); }
    void stopDevice() override {}
    DWORD writeLeadLocked() const override;

private:
    std::chrono::steady_clock::time_point m_started;
};

class RecordingBuffer : public ClockedBuffer {
public:
    // Creates (replacing) the WAV file `path`; check ok() afterwards.
    RecordingBuffer(const audio::WaveFormat& format, DWORD bytes, const std::filesystem::path& path);
    ~RecordingBuffer() override;
    bool ok() const { return m_file != nullptr; }

protected:
    void startDevice() override;
    void catchUpLocked(std::uint64_t played) override;

private:
    void recorderLoop();
    void writeHeaderLocked();

    std::FILE* m_file = nullptr;
    std::uint64_t m_recorded = 0;     // bytes of the current run already in the file
    std::uint64_t m_dataBytes = 0;    // audio bytes in the file
    bool m_quit = false;
    std::condition_variable m_wake;
    std::thread m_recorder;
};

}  // namespace host::sound
