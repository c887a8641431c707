#pragma once
// A waitable event, auto-reset or manual-reset, with a wait on several events at
// once. All events share one mutex and condition variable: the program has a handful
// of them, and a shared monitor makes "wait for any" exact without polling.
#include <chrono>
#include <cstddef>

class CEvent {
public:
    static constexpr int kTimeout = -1;

    // manualReset: stays set until Reset; otherwise one successful wait clears it.
    CEvent(bool manualReset, bool initiallySet);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // Waits up to timeoutMs (negative = forever). True when the event was set.
    bool Wait(int timeoutMs);

    // Waits until any of events[0 .. count-1] is set, up to timeoutMs (negative =
    // forever). Returns the lowest index of a set event (clearing it if auto-reset),
    // or kTimeout.
    static int WaitAny(CEvent* const* events, std::size_t count, int timeoutMs);

private:
    bool m_manualReset;
    bool m_set;
};
