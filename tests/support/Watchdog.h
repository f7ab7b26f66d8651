#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// Runs rescue on a thread of its own when done() has not been called within the limit, so that a call
// that blocks (on a named pipe, say) is freed and the test fails instead of hanging:
//
//   Watchdog watchdog(std::chrono::seconds(30), [fd] { drain(fd); });
//   FileWriter::replace(pipe, bytes);
//   QVERIFY2(!watchdog.done(), "the write waited until the pipe was read");
class Watchdog
{
public:
    Watchdog(std::chrono::seconds limit, std::function<void()> rescue)
        : m_thread([this, limit, rescue = std::move(rescue)] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                m_fired = true;
                rescue();
            }
        })
    {
    }
    ~Watchdog() { done(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Whether the rescue was needed.
    bool done()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
};
