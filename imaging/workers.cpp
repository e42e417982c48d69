// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "workers.h"

#include "threadname.h"

#include <deque>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

namespace imaging {

namespace {

// As many as a draw's helpers: four TIFF readers, or one inflater.
constexpr int maxThreads = 4;

class Pool;
Pool& pool();

struct Task {
    const char* name;
    std::function<void()> run;
};

class Pool {
public:
    Pool()
    {
        // A child of fork() has this thread alone: none of the pool's. It
        // starts a pool of its own, with the lock as the forking thread held it.
        pthread_atfork([] { pool().mutex_.lock(); }, [] { pool().mutex_.unlock(); },
                       [] {
                           Pool& p = pool();
                           p.threads_ = p.idle_ = 0;
                           p.queue_.clear();
                           // Its waiters were the parent's threads.
                           new (&p.wake_) std::condition_variable;
                           p.mutex_.unlock();
                       });
    }

    // Queued for the first free thread; a thread more is started while fewer
    // than the most run. False when there is none and none can be started.
    bool post(Task task)
    {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(task));
        if (idle_ < int(queue_.size()) && threads_ < maxThreads) {
            try {
                std::thread(&Pool::serve, this).detach();
                ++threads_;
            } catch (const std::system_error&) {
                if (threads_ == 0) {
                    queue_.pop_back();
                    return false;
                }
            }
        }
        lock.unlock();
        wake_.notify_one();
        return true;
    }

private:
    // Each thread waits for tasks for the rest of the program: the pool is
    // never destroyed, so no exit waits on a thread that is still busy.
    [[noreturn]] void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [&] { return !queue_.empty(); });
            --idle_;
            Task task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            nameThisThread(task.name);
            task.run();
            nameThisThread("lumora-idle");
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    int threads_ = 0, idle_ = 0;
};

Pool& pool()
{
    static Pool* const shared = new Pool;  // never destroyed: see serve()
    return *shared;
}

}

bool Crew::start(const char* name, std::function<void()> task)
{
    {
        const std::lock_guard lock(mutex_);
        ++running_;
    }
    const bool posted = pool().post({name, [this, task = std::move(task)] {
        task();
        // The Crew may go once running_ is 0: nothing of it is touched after.
        const std::lock_guard lock(mutex_);
        if (--running_ == 0)
            done_.notify_all();
    }});
    if (!posted) {
        const std::lock_guard lock(mutex_);
        --running_;
    }
    return posted;
}

void Crew::wait()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
}

}
