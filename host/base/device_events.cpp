/*
 * Implements handle-based events on one process-wide table that maps handle values to shared
 * kernel objects. insertHandle and lookupHandle serialise on the table's mutex, and lookups return
 * shared ownership, so an object outlives its table entry while a caller still holds it. Each
 * event keeps its signalled flag under a separate global mutex. SetEvent and ResetEvent change the
 * flag, and WaitForMultipleObjects tests and consumes it, sleeping on one shared condition
 * variable that is notified whenever an event is set. CloseHandle removes the entry first and
 * calls the object's close() afterwards.
 */
#include "host/base/device_events.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace host {

namespace {

thread_local DWORD t_lastError = 0;

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<detail::KernelObject>> objects;
    // Values start at 4, only grow by 4 and are not handed out again, so a handle is neither 0 nor
    // INVALID_HANDLE_VALUE.
    std::uintptr_t next = 4;
};

HandleTable& table() {
    static HandleTable* instance = new HandleTable;  // outlives static destructors of callers
    return *instance;
}

class Event : public detail::KernelObject {
public:
    Event(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
    const bool manualReset;
    bool signalled;  // guarded by eventMutex()
};

std::mutex& eventMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::condition_variable& eventChanged() {
    static std::condition_variable* cv = new std::condition_variable;
    return *cv;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

namespace detail {

HANDLE insertHandle(std::shared_ptr<KernelObject> object) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    std::uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

}  // namespace detail

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char*) {
    return detail::insertHandle(std::make_shared<Event>(manualReset != 0, initialState != 0));
}

namespace {

BOOL setSignalled(HANDLE handle, bool value) {
    // A handle that names no object and one that names a non-event object both come back null
    // here.
    auto event = detail::lookupHandleAs<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    {
        std::lock_guard lock(eventMutex());
        event->signalled = value;
    }
    // Only setting can satisfy a waiter, so resetting wakes nobody; the notify comes after the
    // mutex is released.
    if (value) eventChanged().notify_all();
    return 1;
}

}  // namespace

BOOL SetEvent(HANDLE event) { return setSignalled(event, true); }
BOOL ResetEvent(HANDLE event) { return setSignalled(event, false); }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, 0, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Event>> events;
    for (DWORD i = 0; i < count; ++i) {
        auto event = detail::lookupHandleAs<Event>(handles[i]);
        if (!event) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        events.push_back(std::move(event));
    }
    // The deadline is fixed once, so spurious or unrelated wakeups do not extend the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(eventMutex());
    for (;;) {
        // Wait-all succeeds only when every event is signalled at the same check, and only then
        // resets the auto-reset ones; otherwise nothing is consumed.
        if (waitAll) {
            bool all = true;
            for (auto& e : events) all = all && e->signalled;
            if (all) {
                for (auto& e : events)
                    if (!e->manualReset) e->signalled = false;
                return WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (!events[i]->signalled) continue;
                if (!events[i]->manualReset) events[i]->signalled = false;
                return WAIT_OBJECT_0 + i;
            }
        }
        // Every wakeup leads back to a fresh test of the events; a zero timeout checks once and
        // returns WAIT_TIMEOUT.
        if (milliseconds == INFINITE) {
            eventChanged().wait(lock);
        } else {
            if (std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
            eventChanged().wait_until(lock, deadline);
        }
    }
}

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<detail::KernelObject> object;
    {
        auto& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        // The object is moved out under the table lock and close() runs after the lock is
        // released, so close() may itself call functions that take that mutex. A thread still
        // holding the object from a lookup keeps it alive.
        object = std::move(it->second);
        t.objects.erase(it);
    }
    object->close();
    return 1;
}

}  // namespace host
