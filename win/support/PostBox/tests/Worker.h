// A thread that runs the calls a test hands it, so that per-thread state is driven step by step.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "w32/windows.h"

class Worker {
public:
    Worker() : thread_([this] { loop(); }) {
        id_ = run([] { return static_cast<int>(GetCurrentThreadId()); });
    }
    ~Worker() { stop(); }

    // Runs fn on the worker and returns its result; fails the test if it takes longer than 10 s.
    template <typename Fn> auto run(Fn fn) -> decltype(fn()) {
        using R = decltype(fn());
        auto task = std::make_shared<std::packaged_task<R()>>(fn);
        auto fut = task->get_future();
        {
            std::lock_guard<std::mutex> lk(m_);
            jobs_.push_back([task] { (*task)(); });
        }
        cv_.notify_one();
        if (fut.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "worker call timed out";
            std::abort();
        }
        return fut.get();
    }

    // Ends the thread (its end notices run) and waits for it.
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lk(m_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

    DWORD id() const { return static_cast<DWORD>(id_); }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lk(m_);
                cv_.wait(lk, [&] { return done_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool done_ = false;
    int id_ = 0;
    std::thread thread_;
};
