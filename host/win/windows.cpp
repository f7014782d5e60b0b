/*
 * Gives top-level windows process-wide names. Each window runs a frame server under its title, and
 * other code reaches it through an HWND that maps to a WindowRef holding a cached socket. A
 * request carries a kind (hello, send or post) and the window's random identity. The server
 * answers a hello with that identity and hands sends and posts to deliver, which runs them on the
 * window's dispatcher thread when the window has one. Tables holds both the HWND map and the
 * windows this process owns, so a SendMessage from a window's own thread calls its handler
 * directly.
 */
#include "host/win/windows.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <unordered_map>

#include "host/base/device_events.h"
#include "host/ipc/endpoint.h"
#include "host/ipc/wire.h"

namespace host {

namespace {

// Frames: request "SWRQ" {u32 kind, u64 identity, u32 message, u64 wParam,
// u64 lParam}; answer "SWAN" {u32 status, u64 identity, u64 result}.
constexpr std::uint32_t kRequestMagic = 0x51525753;  // "SWRQ"
constexpr std::uint32_t kAnswerMagic = 0x4E415753;   // "SWAN"
// decodeRequest rejects any kind above kPost.
constexpr std::uint32_t kHello = 0, kSend = 1, kPost = 2;
// Limit on received answer frames; an answer body is 20 bytes.
constexpr std::size_t kMaxFrame = 64;

struct Request {
    std::uint32_t kind = kHello;
    std::uint64_t identity = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

std::string encode(const Request& r) {
    std::string out;
    wire::putU32(out, r.kind);
    wire::putU64(out, r.identity);
    wire::putU32(out, r.message);
    wire::putU64(out, r.wParam);
    // lParam travels as its 64-bit two's-complement pattern and decodeRequest casts it back, so
    // negative values survive.
    wire::putU64(out, static_cast<std::uint64_t>(r.lParam));
    return out;
}

std::optional<Request> decodeRequest(std::string_view payload) {
    wire::Reader in(payload);
    Request r;
    r.kind = in.u32();
    r.identity = in.u64();
    r.message = in.u32();
    r.wParam = static_cast<WPARAM>(in.u64());
    r.lParam = static_cast<LPARAM>(in.u64());
    // A frame that is short, too long or of unknown kind is refused whole, and the caller then
    // shuts the connection.
    if (!in.ok() || in.remaining() != 0 || r.kind > kPost) return std::nullopt;
    return r;
}

std::string encodeAnswer(LONG status, std::uint64_t identity, LRESULT result) {
    std::string out;
    wire::putU32(out, static_cast<std::uint32_t>(status));
    wire::putU64(out, identity);
    wire::putU64(out, static_cast<std::uint64_t>(result));
    return out;
}

std::uint64_t newIdentity() {
    std::random_device device;
    std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
    value ^= static_cast<std::uint64_t>(::getpid()) << 17;
    value ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Never 0, which is the value carried by an unset identity and by every hello request.
    return value ? value : 1;
}

// What this process knows of a window: its title, identity and a cached connection.
struct WindowRef {
    std::string title;
    std::uint64_t identity = 0;
    std::mutex mutex;  // one exchange at a time on the connection
    int fd = -1;
    ~WindowRef() {
        if (fd >= 0) ::close(fd);
    }
};

struct Tables {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<WindowRef>> refs;
    std::unordered_map<std::uint64_t, std::weak_ptr<TopLevelWindow::State>> owned;  // by identity
    // Handles count up in steps of 0x10 from here: the first is 0x10010, the next 0x10020, and no
    // value is handed out twice.
    std::uintptr_t next = 0x10010;
};

Tables& tables() {
    // Allocated once and never deleted, so it is still alive for any code that runs during static
    // destruction.
    static Tables* t = new Tables;
    return *t;
}

HWND hwndFor(const std::string& title, std::uint64_t identity, int fd) {
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    for (auto& [value, ref] : t.refs) {
        // There is one HWND per identity: a window that is found again keeps its handle, and the
        // fresh connection passed in is closed in favour of the cached one.
        if (ref->identity == identity) {
            if (fd >= 0) ::close(fd);
            return reinterpret_cast<HWND>(value);
        }
    }
    auto ref = std::make_shared<WindowRef>();
    ref->title = title;
    ref->identity = identity;
    ref->fd = fd;
    std::uintptr_t value = t.next;
    t.next += 0x10;
    t.refs.emplace(value, std::move(ref));
    return reinterpret_cast<HWND>(value);
}

std::shared_ptr<WindowRef> lookup(HWND hwnd) {
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    auto it = t.refs.find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == t.refs.end() ? nullptr : it->second;
}

// One request on the ref's connection (reconnecting once if it was dropped).
// nullopt when the window is gone; for a post no answer is awaited.
std::optional<LRESULT> exchange(WindowRef& ref, const Request& request) {
    std::lock_guard lock(ref.mutex);
    // A cached socket that the peer dropped fails on send or receive; it is then closed, and the
    // loop reconnects by title once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (ref.fd < 0) {
            LONG error = ERROR_SUCCESS;
            ref.fd = connectEndpoint("win", ref.title, &error);
            if (ref.fd < 0) return std::nullopt;
        }
        std::string payload;
        if (wire::sendFrame(ref.fd, kRequestMagic, encode(request)) &&
            (request.kind == kPost || wire::recvFrame(ref.fd, kAnswerMagic, payload, kMaxFrame) == wire::RecvResult::Ok)) {
            if (request.kind == kPost) return 0;
            wire::Reader in(payload);
            LONG status = static_cast<LONG>(in.u32());
            std::uint64_t identity = in.u64();
            LRESULT result = static_cast<LRESULT>(in.u64());
            // An answer carrying another identity means the title now belongs to a different
            // window, so the old handle reads as gone.
            if (!in.ok() || status != ERROR_SUCCESS || identity != ref.identity) return std::nullopt;
            return result;
        }
        ::close(ref.fd);
        ref.fd = -1;
    }
    return std::nullopt;
}

}  // namespace

struct TopLevelWindow::State {
    MessageHandler handler;
    MessageDispatcher* dispatcher = nullptr;
    std::uint64_t identity = 0;
    std::atomic<std::thread::id> serverThread{};  // where handlers run without a dispatcher
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the destructor; it wakes senders waiting in deliver and makes dispatched calls that
    // run later skip the handler.
    bool closing = false;
};

namespace {

using State = TopLevelWindow::State;

// Runs the handler on the owner's thread and waits for it (send) or not (post).
LRESULT deliver(const std::shared_ptr<State>& state, const Request& r) {
    // Without a dispatcher, the handler runs on the server thread that received the frame.
    if (!state->dispatcher) return state->handler(r.message, r.wParam, r.lParam);
    struct Slot {
        bool done = false;
        LRESULT result = 0;
    };
    // Shared with the dispatched call, which may still run after a post has returned or after
    // closing has woken the waiter.
    auto slot = std::make_shared<Slot>();
    state->dispatcher->dispatch([state, slot, r] {
        LRESULT result = 0;
        {
            std::lock_guard lock(state->mutex);
            if (state->closing) slot->done = true;
        }
        if (!slot->done) result = state->handler(r.message, r.wParam, r.lParam);
        {
            std::lock_guard lock(state->mutex);
            slot->done = true;
            slot->result = result;
        }
        state->changed.notify_all();
    });
    if (r.kind == kPost) return 0;
    std::unique_lock lock(state->mutex);
    // Wakes when the call ends or the window closes; a window that closed first gives 0.
    state->changed.wait(lock, [&] { return slot->done || state->closing; });
    return slot->result;
}

}  // namespace

void MessageQueue::dispatch(std::function<void()> call) {
    {
        std::lock_guard lock(m_mutex);
        // Calls run in the order they arrive.
        m_calls.push_back(std::move(call));
    }
    m_arrived.notify_all();
}

std::size_t MessageQueue::pump() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(m_mutex);
            if (m_calls.empty()) return ran;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        // Runs outside the lock, so a call may queue further calls; the loop picks those up in the
        // same pump.
        call();
        ++ran;
    }
}

std::size_t MessageQueue::pumpFor(int milliseconds) {
    {
        std::unique_lock lock(m_mutex);
        // Waits at most `milliseconds` for a first call, then drains everything queued; returns 0
        // when nothing came in time.
        m_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return !m_calls.empty(); });
    }
    return pump();
}

std::unique_ptr<TopLevelWindow> TopLevelWindow::create(std::string_view title, MessageHandler handler,
                                                       MessageDispatcher* dispatcher, LONG* error) {
    std::unique_ptr<TopLevelWindow> window(new TopLevelWindow);
    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    state->dispatcher = dispatcher;
    state->identity = newIdentity();
    auto onFrame = [state](const std::shared_ptr<Connection>& connection, std::string&& payload) {
        // Records the thread that frames arrive on; ownedOnThisThread compares against it for
        // windows without a dispatcher.
        state->serverThread = std::this_thread::get_id();
        auto request = decodeRequest(payload);
        if (!request) {
            connection->shutdown();
            return;
        }
        if (request->kind == kHello) {
            connection->send(encodeAnswer(ERROR_SUCCESS, state->identity, 0));
        } else if (request->identity != state->identity) {
            if (request->kind == kSend) connection->send(encodeAnswer(ERROR_INVALID_WINDOW_HANDLE, state->identity, 0));
        } else {
            LRESULT result = deliver(state, *request);
            if (request->kind == kSend) connection->send(encodeAnswer(ERROR_SUCCESS, state->identity, result));
        }
    };
    window->m_server = FrameServer::start("win", title, kRequestMagic, kAnswerMagic, std::move(onFrame), nullptr, error);
    if (!window->m_server) return nullptr;
    // Set only after the server has started, so the destructor of a window whose start failed does
    // nothing.
    window->m_state = state;
    {
        auto& t = tables();
        std::lock_guard lock(t.mutex);
        t.owned[state->identity] = state;
    }
    // No connection yet: exchange opens one by title on first use.
    window->m_hwnd = hwndFor(std::string(title), state->identity, -1);
    return window;
}

TopLevelWindow::~TopLevelWindow() {
    if (!m_state) return;  // never registered
    {
        std::lock_guard lock(m_state->mutex);
        // Closing is marked before the server stops, so no sender keeps waiting for a handler that
        // will not run.
        m_state->closing = true;
    }
    m_state->changed.notify_all();
    m_server.reset();
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    t.owned.erase(m_state->identity);
}

// The class name is ignored: a window is found by its title alone, through a hello whose answer
// gives its identity.
HWND FindWindow(const char*, const char* windowName) {
    if (!windowName) return nullptr;
    LONG error = ERROR_SUCCESS;
    int fd = connectEndpoint("win", windowName, &error);
    if (fd < 0) return nullptr;
    std::string payload;
    if (!wire::sendFrame(fd, kRequestMagic, encode(Request{})) ||
        wire::recvFrame(fd, kAnswerMagic, payload, kMaxFrame) != wire::RecvResult::Ok) {
        ::close(fd);
        return nullptr;
    }
    wire::Reader in(payload);
    LONG status = static_cast<LONG>(in.u32());
    std::uint64_t identity = in.u64();
    // The result field is read only so that ok() also catches a short answer.
    in.u64();
    if (!in.ok() || status != ERROR_SUCCESS) {
        ::close(fd);
        return nullptr;
    }
    // The open socket becomes the handle's cached connection.
    return hwndFor(windowName, identity, fd);
}

namespace {

// The window's state when this process owns it and the caller is its dispatch thread.
std::shared_ptr<State> ownedOnThisThread(const WindowRef& ref) {
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    auto it = t.owned.find(ref.identity);
    auto state = it == t.owned.end() ? nullptr : it->second.lock();
    if (!state) return nullptr;
    // The owner thread is the dispatcher's thread, or else the server thread that last took a
    // frame.
    bool ownerThread = state->dispatcher ? state->dispatcher->onDispatchThread()
                                         : state->serverThread.load() == std::this_thread::get_id();
    return ownerThread ? state : nullptr;
}

}  // namespace

BOOL IsWindow(HWND hwnd) {
    auto ref = lookup(hwnd);
    // A hello checks that the title still answers with this handle's identity.
    return ref && exchange(*ref, Request{kHello, 0, 0, 0, 0}).has_value() ? 1 : 0;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto ref = lookup(hwnd);
    if (ref) {
        // On the owner thread the handler is called directly, because waiting on a dispatch that
        // this same thread must run would never end.
        if (auto state = ownedOnThisThread(*ref)) return state->handler(message, wParam, lParam);
        if (auto result = exchange(*ref, Request{kSend, ref->identity, message, wParam, lParam})) return *result;
    }
    // An unknown handle and a window that did not answer both give 0 with this error.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto ref = lookup(hwnd);
    // exchange gives 0 for any post it could send, and that counts as success.
    if (ref && exchange(*ref, Request{kPost, ref->identity, message, wParam, lParam})) return 1;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    if (processId) *processId = 0;
    auto ref = lookup(hwnd);
    // The answer to a hello comes from the owner's server thread, so a live
    // owner is told apart from a stale socket even when its main thread hangs.
    if (!ref || !exchange(*ref, Request{kHello, 0, 0, 0, 0})) return 0;
    // Held so that a reconnect cannot replace the socket while its peer is being read.
    std::lock_guard lock(ref->mutex);
    ucred peer{};
    socklen_t size = sizeof peer;
    if (ref->fd < 0 || ::getsockopt(ref->fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
    // SO_PEERCRED gives the peer's pid as of connecting, and that pid is returned as both the
    // thread id and the process id.
    if (processId) *processId = static_cast<DWORD>(peer.pid);
    return static_cast<DWORD>(peer.pid);
}

}  // namespace host
