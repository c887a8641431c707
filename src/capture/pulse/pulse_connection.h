#pragma once
// One connection to the PulseAudio server: a threaded main loop with its own thread
// and a context connected without autospawn. Capture systems, devices and buffers
// share it; the last owner's release disconnects and joins the main-loop thread.
// Every wait on the server is bounded, so a missing, hung or dead server turns into a
// failure within the time-out instead of a hang.
#include <pulse/pulseaudio.h>

#include <memory>

#include "base/result_codes.h"

class CPulseConnection {
public:
    // Waits on the server default to 5 s: long enough for a loaded machine, short
    // enough that a hung server is reported while the operator still waits.
    static constexpr int kDefaultTimeoutMs = 5000;

    // Connects to the server named by the usual client configuration (PULSE_SERVER,
    // client.conf), never spawning one. Waits at most timeoutMs (> 0) for the context to
    // be ready. E_POINTER for a null out, E_INVALIDARG for timeoutMs <= 0, E_FAIL when
    // there is no server, it refuses, or it does not answer in time.
    static HRESULT Connect(int timeoutMs, std::shared_ptr<CPulseConnection>* connection);

    CPulseConnection(const CPulseConnection&) = delete;
    CPulseConnection& operator=(const CPulseConnection&) = delete;
    // Disconnects and joins the main-loop thread. Must not run on that thread.
    ~CPulseConnection();

    pa_threaded_mainloop* Mainloop() const { return m_mainloop; }
    pa_context* Context() const { return m_context; }
    int TimeoutMs() const { return m_timeoutMs; }

    // The main-loop lock; every libpulse call outside its callbacks is made under it.
    class CLock {
    public:
        explicit CLock(const CPulseConnection& connection) : m_mainloop(connection.m_mainloop) {
            pa_threaded_mainloop_lock(m_mainloop);
        }
        ~CLock() { pa_threaded_mainloop_unlock(m_mainloop); }
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // True while the context is connected and ready. Call under the lock.
    bool IsReadyLocked() const;

    // Under the lock: waits until done(state) is true, or until TimeoutMs() has passed
    // (then false). Wakes on every signal of the main loop; callbacks that change what
    // done() looks at must call pa_threaded_mainloop_signal(Mainloop(), 0).
    template <typename Done>
    bool WaitLocked(Done done) const {
        CDeadline deadline(*this);
        while (!done()) {
            if (deadline.Expired()) {
                return false;
            }
            pa_threaded_mainloop_wait(m_mainloop);
        }
        return true;
    }

    // Under the lock: waits until the operation (may be null: false) has ended, or the
    // context has failed, or the time-out has passed; unreferences it. True when it ran
    // to completion.
    bool WaitOperationLocked(pa_operation* operation) const;

private:
    CPulseConnection() = default;

    // A main-loop timer that signals the loop at the time-out, so a wait wakes up
    // even when the server never answers. Created and freed under the lock.
    class CDeadline {
    public:
        explicit CDeadline(const CPulseConnection& connection);
        ~CDeadline();
        CDeadline(const CDeadline&) = delete;
        CDeadline& operator=(const CDeadline&) = delete;
        bool Expired() const { return m_expired; }

    private:
        static void OnTime(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                           void* self);
        const CPulseConnection& m_connection;
        pa_time_event* m_event = nullptr;
        bool m_expired = false;
    };

    static void OnContextState(pa_context* context, void* self);
    static void OnOperationState(pa_operation* operation, void* mainloop);

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    bool m_threadRunning = false;
    int m_timeoutMs = kDefaultTimeoutMs;
};
