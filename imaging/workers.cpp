// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/workers.h"

#include "threadname.h"

#include <deque>
#include <exception>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

namespace imaging {

namespace {

constexpr const char* idleName = "lumora-idle";

struct Task {
    const char* name;
    std::function<void()> run;
    // Once the worker is back among the idle, so that whoever waits for the
    // task finds the worker free to take the next.
    std::function<void()> done;
};

class Pool {
public:
    Pool() { pthread_atfork(retireAll, rehire, rehire); }

    // On an idle worker, or on a new one while fewer than the most run.
    bool post(Task task)
    {
        std::unique_lock lock(mutex_);
        if (retiring_)
            return false;
        if (idle_ <= int(queue_.size()) && !hire())
            return false;
        queue_.push_back(std::move(task));
        lock.unlock();
        wake_.notify_one();
        return true;
    }

private:
    // Under mutex_.
    bool hire()
    {
        if (int(workers_.size()) >= maxWorkers)
            return false;
        try {
            workers_.reserve(size_t(maxWorkers));  // so that no thread is started and then lost
            workers_.emplace_back(&Pool::serve, this);
        } catch (const std::exception&) {  // no thread or no memory to be had
            return false;
        }
        ++idle_;
        return true;
    }

    void serve()
    {
        nameThisThread(idleName);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return retiring_ || !queue_.empty(); });
            if (queue_.empty())
                return;  // retiring, with nothing left to do
            --idle_;
            Task task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            nameThisThread(task.name);
            task.run();
            task.run = nullptr;  // what it holds goes before its owner may
            nameThisThread(idleName);
            lock.lock();
            ++idle_;
            lock.unlock();
            task.done();
            lock.lock();
        }
    }

    // A fork copies only the thread that calls it. So that neither side
    // counts workers it does not have, every worker ends (once its task is
    // done) before the fork, and both sides hire anew as work comes. The lock
    // is held across the fork, so that the child's copy is in a known state.
    static void retireAll()
    {
        Pool& p = pool();
        std::vector<std::thread> leaving;
        {
            const std::lock_guard lock(p.mutex_);
            p.retiring_ = true;
            leaving.swap(p.workers_);
        }
        p.wake_.notify_all();
        for (std::thread& t : leaving)
            t.join();
        p.mutex_.lock();
    }
    static void rehire()
    {
        Pool& p = pool();
        p.idle_ = 0;
        p.retiring_ = false;
        p.mutex_.unlock();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;  // never longer than idle_
    std::vector<std::thread> workers_;
    int idle_ = 0;
    bool retiring_ = false;

public:
    // Never destroyed: at exit the idle workers are still waiting on wake_.
    static Pool& pool()
    {
        static Pool* const shared = new Pool;
        return *shared;
    }
};

}

bool Crew::start(const char* name, std::function<void()> task)
{
    {
        const std::lock_guard lock(mutex_);
        ++running_;
    }
    // The Crew may go once running_ is 0: nothing of it is touched after.
    const auto done = [this] {
        const std::lock_guard lock(mutex_);
        if (--running_ == 0)
            done_.notify_all();
    };
    const bool posted = Pool::pool().post({name, std::move(task), done});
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
