/*
 * Implements CEvent on one process-wide mutex and condition variable, each built on first use.
 * Set, Reset and IsSet read or change the flag under that mutex. Set wakes every waiter, and each
 * one rechecks only its own events, so a waiter woken by an unrelated event sleeps again. Wait is
 * WaitAny over one event.
 */
#include "base/event.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex& Monitor() {
    static std::mutex m;
    return m;
}

std::condition_variable& Changed() {
    static std::condition_variable cv;
    return cv;
}

}  // namespace

CEvent::CEvent(bool manualReset, bool initiallySet)
    : m_manualReset(manualReset), m_set(initiallySet) {}

void CEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(Monitor());
        m_set = true;
    }
    Changed().notify_all();
}

void CEvent::Reset() {
    std::lock_guard<std::mutex> lock(Monitor());
    m_set = false;
}

bool CEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(Monitor());
    return m_set;
}

bool CEvent::Wait(int timeoutMs) {
    CEvent* self = this;
    return WaitAny(&self, 1, timeoutMs) == 0;
}

int CEvent::WaitAny(CEvent* const* events, std::size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(Monitor());
    auto firstSet = [&]() -> int {
        for (std::size_t i = 0; i < count; ++i) {
            if (events[i] != nullptr && events[i]->m_set) {
                return static_cast<int>(i);
            }
        }
        return kTimeout;
    };
    int index = kTimeout;
    auto ready = [&] { return (index = firstSet()) != kTimeout; };
    if (timeoutMs < 0) {
        Changed().wait(lock, ready);
    } else if (!Changed().wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return kTimeout;
    }
    // Only the chosen event is cleared, and only when it is auto-reset. This happens under the
    // lock that found it set, so two waiters cannot both consume one Set.
    if (!events[index]->m_manualReset) {
        events[index]->m_set = false;
    }
    return index;
}
