#pragma once
// The player's request side: the seven events, the request threads that wait
// for the drive service's audio requests (one Windows 95 poller with five
// overlapped waits; or five NT pollers, a request queue and a dispatcher), the
// dispatch of each request to the playback thread, and the shutdown sequence
// that releases the waits and lets the request threads end.
//
// Only the 95 poller or the NT dispatcher dispatches, so only one thread
// starts playbacks: a play request kills the running playback and waits for
// its busy flag before the next one reads the shared request copy.

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "player/playback.h"

namespace player {

// The pause between two tries to reach the drive service: 100 ms, doubling
// up to a second, so a player started before the service takes its first
// command within a second of the service coming up, without spinning.
class ServiceBackoff {
public:
    static constexpr host::DWORD kFirstMs = 100, kLongestMs = 1000;
    host::DWORD next();
    void reset() { m_delay = kFirstMs; }

private:
    host::DWORD m_delay = kFirstMs;
};

struct PlayerConfig {
    host::DWORD kind = 0;  // system kind (GetVersionEx platform identifier)
    SoundOpener openSound;
    host::MessageBoxPort* messages = nullptr;  // for message 107
};

class PlayerService {
public:
    explicit PlayerService(PlayerConfig config);
    ~PlayerService();

    // Creates the events (stop, pause, resume, exit acknowledge, shutdown,
    // queue, kill) and starts the request threads of the system kind. False
    // when an event cannot be created: then no thread runs.
    bool Start();
    // The tray's "&Stop Player": ends the current playback at once.
    void SignalKill();
    // The shutdown sequence; blocks until the request threads are done, and
    // then until a playback still running has been killed and has freed its
    // resources. Safe to call once, after Start or without it.
    void Shutdown();

    bool busy() const { return m_busy.load(); }
    bool requestThreadRunning() const { return m_running.load(); }
    // True while the request threads run but none has reached the drive
    // service (it has not started yet, or it is restarting).
    bool waitingForService() const { return m_running.load() && m_connected.load() == 0; }
    int activePollers() const { return m_activePollers.load(); }
    // Dispatches one 144-byte record as the request threads do (tests).
    void Dispatch(std::span<const std::uint8_t> record);

private:
    using Record = std::array<std::uint8_t, common::kAudioRecordSize>;
    void win95Poller();
    void ntPoller(int index);
    void ntDispatcher();
    host::HANDLE openNtPort();
    void startPlayback(const common::AudioRequest& request);
    void waitWhileBusy() const;

    PlayerConfig m_config;
    host::HANDLE m_stop = nullptr, m_pause = nullptr, m_resume = nullptr, m_exitAck = nullptr,
                 m_shutdown = nullptr, m_queueEvent = nullptr, m_kill = nullptr;
    std::atomic<bool> m_busy{false}, m_running{false}, m_shutdownFlag{false};
    std::atomic<int> m_activePollers{0};
    std::atomic<int> m_connected{0};  // driver handles (95 slots, NT ports) open now
    std::mutex m_pauseMutex;           // with m_pauseEnded: NT pollers' pause between tries
    std::condition_variable m_pauseEnded;
    std::mutex m_queueMutex;
    std::deque<std::unique_ptr<Record>> m_queue;
    common::AudioRequest m_playRequest;  // what the playback thread reads
    std::thread m_requestThread, m_playbackThread;
    std::vector<std::thread> m_pollers;
    bool m_started = false, m_shutDown = false;
};

}  // namespace player
