#include "player/player_service.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "host/registry/system.h"
#include "player/driver_link.h"

namespace player {

using host::DWORD;
using host::HANDLE;

namespace {
constexpr int kSlots = 5;
constexpr int kNtAttempts = 3;
constexpr auto kFlagPoll = std::chrono::milliseconds(1);
}  // namespace

DWORD ServiceBackoff::next() {
    const DWORD delay = m_delay;
    m_delay = std::min(m_delay * 2, kLongestMs);
    return delay;
}

PlayerService::PlayerService(PlayerConfig config) : m_config(std::move(config)) {}

PlayerService::~PlayerService() {
    Shutdown();
    for (HANDLE e : {m_stop, m_pause, m_resume, m_exitAck, m_shutdown, m_queueEvent, m_kill})
        if (e) host::CloseHandle(e);
}

bool PlayerService::Start() {
    HANDLE* events[] = {&m_stop, &m_pause, &m_resume, &m_exitAck, &m_shutdown, &m_queueEvent, &m_kill};
    for (HANDLE* e : events) {
        *e = host::CreateEvent(nullptr, 0, 0, nullptr);
        if (!*e) return false;
    }
    m_started = true;
    if (m_config.kind == host::VER_PLATFORM_WIN32_WINDOWS) {
        m_running = true;  // set before the thread runs, so a quick shutdown waits for it
        m_requestThread = std::thread([this] { win95Poller(); });
    } else {
        m_running = true;
        m_requestThread = std::thread([this] { ntDispatcher(); });
        for (int i = 0; i < kSlots; ++i) {
            ++m_activePollers;
            m_pollers.emplace_back([this, i] { ntPoller(i); });
        }
    }
    return true;
}

void PlayerService::SignalKill() {
    if (m_kill) host::SetEvent(m_kill);
}

void PlayerService::waitWhileBusy() const {
    while (m_busy.load()) std::this_thread::sleep_for(kFlagPoll);
}

void PlayerService::Dispatch(std::span<const std::uint8_t> record) {
    auto request = common::decodeAudioRequest(record);
    if (!request) return;
    switch (request->type) {
    case common::AudioPlay:
        if (m_busy.load()) {
            host::SetEvent(m_kill);
            waitWhileBusy();
            host::ResetEvent(m_kill);
        }
        m_busy = true;
        // Commands meant for the previous playback are forgotten.
        host::ResetEvent(m_stop);
        host::ResetEvent(m_pause);
        host::ResetEvent(m_resume);
        startPlayback(*request);
        break;
    case common::AudioStop: host::SetEvent(m_stop); break;
    case common::AudioPause: host::SetEvent(m_pause); break;
    case common::AudioResume: host::SetEvent(m_resume); break;
    default: break;  // not a command (a released wait, for instance)
    }
}

void PlayerService::startPlayback(const common::AudioRequest& request) {
    if (m_playbackThread.joinable()) m_playbackThread.join();  // its busy flag is clear: it is ending
    m_playRequest = request;
    PlaybackLinks links{m_config.kind, m_kill, m_stop, m_pause, m_resume, &m_busy, m_config.openSound,
                        m_config.messages};
    m_playbackThread = std::thread([this, links] {
        CPlayback playback(links);
        playback.Run(m_playRequest);
    });
}

void PlayerService::win95Poller() {
    const DWORD kind = host::VER_PLATFORM_WIN32_WINDOWS;
    std::array<HANDLE, kSlots> devices{};
    std::array<HANDLE, kSlots + 1> waitList{};
    std::array<host::OVERLAPPED, kSlots> overlapped{};
    std::array<Record, kSlots> buffers{};
    std::array<bool, kSlots> issue{}, lost{};
    for (int i = 0; i < kSlots; ++i) {
        devices[i] = host::INVALID_HANDLE_VALUE;
        waitList[i] = host::CreateEvent(nullptr, 0, 1, nullptr);
        overlapped[i].hEvent = waitList[i];
        lost[i] = true;  // opened by the loop, which waits for a service that is not up yet
    }
    waitList[kSlots] = m_shutdown;
    // A slot whose device cannot be opened (no service yet), or whose wait the
    // driver refuses or fails (the service restarted), is opened again after
    // a growing pause until the service answers, so no command goes unplayed
    // whichever started first.
    auto loseSlot = [&](int i) {
        host::CloseHandle(devices[i]);
        devices[i] = host::INVALID_HANDLE_VALUE;
        lost[i] = true;
        issue[i] = false;
        --m_connected;
    };
    ServiceBackoff backoff;
    for (;;) {
        bool anyLost = false;
        for (int i = 0; i < kSlots; ++i) {
            if (lost[i] && (devices[i] = openDriver(kind, true)) != host::INVALID_HANDLE_VALUE) {
                lost[i] = false;
                issue[i] = true;
                ++m_connected;
            }
            anyLost = anyLost || lost[i];
        }
        if (!anyLost) backoff.reset();
        // Issue every slot marked; one that completes at once is dispatched
        // and the issue loop begins again.
        for (int i = 0; i < kSlots; ++i) {
            if (!issue[i]) continue;
            buffers[i].fill(0);
            DWORD got = 0;
            if (host::DeviceIoControl(devices[i], common::IOCTL_SOLMOUNT_WAIT_AUDIO, nullptr, 0, buffers[i].data(),
                                      common::kAudioRecordSize, &got, &overlapped[i])) {
                Dispatch(buffers[i]);
                i = -1;
                continue;
            }
            issue[i] = false;
            if (host::GetLastError() != static_cast<DWORD>(host::ERROR_IO_PENDING)) {
                loseSlot(i);
                anyLost = true;
            }
        }
        const DWORD r = host::WaitForMultipleObjects(kSlots + 1, waitList.data(), 0,
                                                     anyLost ? backoff.next() : host::INFINITE);
        if (r == host::WAIT_FAILED || r == host::WAIT_TIMEOUT) continue;
        const DWORD slot = r - host::WAIT_OBJECT_0;
        if (slot == kSlots) break;
        if (slot > kSlots || lost[slot]) continue;
        issue[slot] = true;
        // Only a completed request carries a record; a failed or cancelled
        // one would hand on what the buffer held before.
        if (overlapped[slot].Internal == static_cast<std::uintptr_t>(host::ERROR_SUCCESS) &&
            overlapped[slot].InternalHigh == common::kAudioRecordSize) {
            const Record copy = buffers[slot];
            Dispatch(copy);
        } else if (overlapped[slot].Internal != static_cast<std::uintptr_t>(host::ERROR_SUCCESS)) {
            loseSlot(slot);
        }
    }
    host::WaitForSingleObject(m_exitAck, host::INFINITE);
    if (m_busy.load()) {
        host::SetEvent(m_kill);
        waitWhileBusy();
    }
    for (int i = 0; i < kSlots; ++i) {
        if (devices[i] != host::INVALID_HANDLE_VALUE) {
            host::CloseHandle(devices[i]);
            --m_connected;
        }
        host::CloseHandle(waitList[i]);
    }
    m_running = false;
}

// Opens the miniport's port, waiting for a drive service that is not up yet
// or went away, with a growing pause between tries; INVALID_HANDLE_VALUE once
// shutting down.
HANDLE PlayerService::openNtPort() {
    ServiceBackoff backoff;
    for (;;) {
        if (m_shutdownFlag.load()) return host::INVALID_HANDLE_VALUE;
        const HANDLE port = openDriver(host::VER_PLATFORM_WIN32_NT, false);
        if (port != host::INVALID_HANDLE_VALUE) {
            ++m_connected;
            return port;
        }
        // Not the shutdown event, which is the dispatcher's: the shutdown sets the flag and wakes us.
        std::unique_lock lock(m_pauseMutex);
        m_pauseEnded.wait_for(lock, std::chrono::milliseconds(backoff.next()), [&] { return m_shutdownFlag.load(); });
    }
}

void PlayerService::ntPoller(int index) {
    HANDLE port = openNtPort();
    if (port == host::INVALID_HANDLE_VALUE) {
        --m_activePollers;
        return;
    }
    int attempts = kNtAttempts;
    for (;;) {
        const auto request = common::encodeAudioWait(index);
        std::array<std::uint8_t, common::kWaitBufferSize> answer{};
        DWORD got = 0;
        const bool ok = host::DeviceIoControl(port, common::IOCTL_SCSI_PASS_THROUGH, request.data(),
                                              common::kWaitBufferSize, answer.data(), common::kWaitBufferSize, &got,
                                              nullptr) != 0;
        if (!ok) {
            if (m_shutdownFlag.load()) break;
            if (--attempts > 0) continue;
            // The service is gone (a restart): wait for the new one.
            host::CloseHandle(port);
            --m_connected;
            port = openNtPort();
            if (port == host::INVALID_HANDLE_VALUE) {
                --m_activePollers;
                return;
            }
            attempts = kNtAttempts;
            continue;
        }
        if (m_shutdownFlag.load()) break;
        attempts = kNtAttempts;
        if (got != common::kWaitBufferSize) continue;
        const std::span<const std::uint8_t> data(answer.data() + common::kWaitDataOffset, common::kWaitDataSize);
        if (data[8] == 0xFF) continue;  // nothing pending: ask again at once
        auto block = std::make_unique<Record>();
        std::memcpy(block->data(), data.data() + 48, common::kAudioRecordSize);
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.push_back(std::move(block));
        }
        host::SetEvent(m_queueEvent);
    }
    host::CloseHandle(port);
    --m_connected;
    --m_activePollers;
}

void PlayerService::ntDispatcher() {
    const HANDLE events[] = {m_shutdown, m_queueEvent};
    for (;;) {
        const DWORD r = host::WaitForMultipleObjects(2, events, 0, host::INFINITE);
        if (r == host::WAIT_OBJECT_0) break;
        if (r != host::WAIT_OBJECT_0 + 1) continue;
        for (;;) {
            std::unique_ptr<Record> block;
            {
                std::lock_guard lock(m_queueMutex);
                if (m_queue.empty()) break;
                block = std::move(m_queue.front());
                m_queue.pop_front();
            }
            Dispatch(*block);
        }
    }
    host::WaitForSingleObject(m_exitAck, host::INFINITE);
    m_running = false;
}

void PlayerService::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    if (m_started) {
        host::SetEvent(m_shutdown);
        if (m_config.kind == host::VER_PLATFORM_WIN32_WINDOWS) {
            releaseWaits(m_config.kind);
        } else {
            {
                std::lock_guard lock(m_pauseMutex);
                m_shutdownFlag = true;
            }
            m_pauseEnded.notify_all();  // pollers waiting for the service end at once
            const bool released = releaseWaits(m_config.kind);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(released ? 0 : 400);
            while (m_activePollers.load() > 0 && (released || std::chrono::steady_clock::now() < limit))
                std::this_thread::sleep_for(kFlagPoll);
            std::lock_guard lock(m_queueMutex);
            m_queue.clear();
        }
        host::SetEvent(m_exitAck);
        while (m_running.load()) std::this_thread::sleep_for(kFlagPoll);
    }
    if (m_requestThread.joinable()) m_requestThread.join();
    for (auto& poller : m_pollers) {
        // A poller the release did not reach (no driver) stays blocked in its
        // request; the process ends without it.
        if (m_activePollers.load() == 0) poller.join();
        else poller.detach();
    }
    // The NT dispatcher leaves a playback running; end it here so the sound
    // device is closed cleanly before the process goes.
    if (m_busy.load()) {
        SignalKill();
        waitWhileBusy();
    }
    if (m_playbackThread.joinable()) m_playbackThread.join();
}

}  // namespace player
