#include "capture/pulse/pulse_connection.h"

#include <sys/time.h>

HRESULT CPulseConnection::Connect(int timeoutMs, std::shared_ptr<CPulseConnection>* connection) {
    if (connection == nullptr) {
        return E_POINTER;
    }
    connection->reset();
    if (timeoutMs <= 0) {
        return E_INVALIDARG;
    }
    std::shared_ptr<CPulseConnection> made(new (std::nothrow) CPulseConnection());
    if (!made) {
        return E_OUTOFMEMORY;
    }
    made->m_timeoutMs = timeoutMs;
    made->m_mainloop = pa_threaded_mainloop_new();
    if (made->m_mainloop == nullptr) {
        return E_OUTOFMEMORY;
    }
    made->m_context = pa_context_new(pa_threaded_mainloop_get_api(made->m_mainloop), "Brimlock");
    if (made->m_context == nullptr) {
        return E_OUTOFMEMORY;
    }
    pa_context_set_state_callback(made->m_context, &CPulseConnection::OnContextState, made.get());
    // A failed connect on an unstarted loop leaves nothing running; the destructor frees.
    if (pa_context_connect(made->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return E_FAIL;
    }
    if (pa_threaded_mainloop_start(made->m_mainloop) < 0) {
        return E_FAIL;
    }
    made->m_threadRunning = true;
    {
        CLock lock(*made);
        const bool settled = made->WaitLocked([&] {
            const pa_context_state_t state = pa_context_get_state(made->m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!settled || !made->IsReadyLocked()) {
            return E_FAIL;
        }
    }
    *connection = std::move(made);
    return S_OK;
}

CPulseConnection::~CPulseConnection() {
    if (m_context != nullptr) {
        if (m_threadRunning) {
            CLock lock(*this);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        } else {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        }
    }
    if (m_threadRunning) {
        pa_threaded_mainloop_stop(m_mainloop);  // joins the main-loop thread
    }
    if (m_context != nullptr) {
        pa_context_unref(m_context);
    }
    if (m_mainloop != nullptr) {
        pa_threaded_mainloop_free(m_mainloop);
    }
}

bool CPulseConnection::IsReadyLocked() const {
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool CPulseConnection::WaitOperationLocked(pa_operation* operation) const {
    if (operation == nullptr) {
        return false;
    }
    // The operation's end wakes the waiter; under the lock it cannot end before this.
    pa_operation_set_state_callback(operation, &CPulseConnection::OnOperationState, m_mainloop);
    const bool settled = WaitLocked([&] {
        return pa_operation_get_state(operation) != PA_OPERATION_RUNNING || !IsReadyLocked();
    });
    const bool done = settled && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(operation);  // its callback must not run on our freed state
    }
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return done;
}

void CPulseConnection::OnOperationState(pa_operation* /*operation*/, void* mainloop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

void CPulseConnection::OnContextState(pa_context* /*context*/, void* self) {
    // Wakes every waiter: a ready, failed or terminated context ends their wait.
    pa_threaded_mainloop_signal(static_cast<CPulseConnection*>(self)->m_mainloop, 0);
}

CPulseConnection::CDeadline::CDeadline(const CPulseConnection& connection)
    : m_connection(connection) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection.m_mainloop);
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(connection.m_timeoutMs) * PA_USEC_PER_MSEC);
    m_event = api->time_new(api, &when, &CDeadline::OnTime, this);
    // Without a timer nothing would end a wait on a silent server: give up at once.
    m_expired = m_event == nullptr;
}

CPulseConnection::CDeadline::~CDeadline() {
    if (m_event != nullptr) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_connection.m_mainloop);
        api->time_free(m_event);
    }
}

void CPulseConnection::CDeadline::OnTime(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                                         const struct timeval* /*tv*/, void* self) {
    // Runs on the main-loop thread with the loop's lock held, as the waiter's checks do.
    auto* deadline = static_cast<CDeadline*>(self);
    deadline->m_expired = true;
    pa_threaded_mainloop_signal(deadline->m_connection.m_mainloop, 0);
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer sees libpulse's memcpy, recvmsg and mutex calls but not the
// lock-free lists and futex semaphores (uninstrumented) by which libpulse hands its
// memory blocks and channels from one thread to another, so it reports those
// hand-overs as races. Only functions internal to libpulse are named here, never one
// of ours: a race in our callbacks has none of them on either stack.
extern "C" const char* __tsan_default_suppressions() {
    return "race:pa_srbchannel_read\n"
           "race:pa_iochannel_read_with_ancil_data\n"
           "race:pa_mutex_lock\n"
           "race:pa_mutex_unlock\n";
}
#endif
