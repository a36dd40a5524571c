// A worker thread of the sparse matrix-vector products.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class mvthread {
public:
    mvthread() = default;
    ~mvthread() {
        change([this] { quit_ = true; });
        thread_.join();
    }

    /// Begins a task, which must not throw; `finish` must follow.
    void start(std::function<void()> task) {
        change([&] { task_ = std::move(task); });
    }
    void finish() {
        std::unique_lock lock{mutex_};
        changed_.wait(lock, [this] { return !task_; });
    }

private:
    template <class Change>
    void change(Change action) {
        const std::lock_guard lock{mutex_};
        action();
        changed_.notify_all();
    }
    void serve() {
        std::unique_lock lock{mutex_};
        for (;;) {
            changed_.wait(lock, [this] { return task_ || quit_; });
            if (quit_) return;
            // Runs with the mutex held, so finish() gets through only once task_ is empty again,
            // and start() and the destructor block until a running task is done.
            task_();
            task_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool quit_ = false;
    // Declared last because members are initialised in order: serve() may run at once, and the
    // mutex, condition variable, task and quit flag it uses must exist by then.
    std::thread thread_{[this] { serve(); }};
};
