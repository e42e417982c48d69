// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/workers.h"

#include "threadname.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <exception>
#include <fstream>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <utility>
#include <vector>

namespace imaging {

namespace {

constexpr const char* idleName = "lumora-idle";

// Set on a worker while it runs ahead work, so that the helpers that work
// starts are ahead work too.
thread_local bool aheadHere = false;

struct Task {
    const char* name;
    bool ahead;
    std::function<void()> run;
    // Once the worker is back among the idle, so that whoever waits for the
    // task finds the worker free to take the next.
    std::function<void()> done;
};

class Pool {
public:
    Pool()
    {
        pthread_atfork(retireAll, rehire, rehire);
        // Draws on several threads at once each free big buffers. Left to
        // itself, glibc raises its threshold for mapping a buffer of its own to
        // the largest freed, and keeps such buffers in each thread's heap after
        // they are freed: the program's size would grow by several pictures'
        // buffers per worker. Fixed at its default, every big buffer goes back
        // to the system when freed.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    }

    // On an idle worker, or on a new one while fewer than the most run.
    bool post(Task task)
    {
        std::unique_lock lock(mutex_);
        if (retiring_)
            return false;
        if (task.ahead && (free() <= keptForAsked || ahead_ >= aheadCap_))
            return false;
        if (idle_ <= int(queue_.size()) && !hire())
            return false;
        ahead_ += task.ahead;
        queue_.push_back(std::move(task));
        lock.unlock();
        wake_.notify_one();
        return true;
    }

private:
    // Under mutex_: the workers idle or not yet started.
    int free() const { return maxWorkers - int(workers_.size()) + idle_ - int(queue_.size()); }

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
            aheadHere = task.ahead;
            task.run();
            task.run = nullptr;  // what it holds goes before its owner may
            aheadHere = false;
            nameThisThread(idleName);
            lock.lock();
            ++idle_;
            ahead_ -= task.ahead;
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
    int ahead_ = 0;  // tasks of ahead work, waiting or running
    const int aheadCap_ = aheadWorkers();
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
    const bool ahead = urgency_ == Urgency::Ahead || aheadHere;
    const bool posted = Pool::pool().post({name, ahead, std::move(task), done});
    if (!posted) {
        const std::lock_guard lock(mutex_);
        --running_;
    }
    return posted;
}

namespace {

int coresNow()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // A container may be given a share of the machine's time rather than cores:
    // "<quota> <period>", or "max" for none.
    std::ifstream limit("/sys/fs/cgroup/cpu.max");
    double quota = 0, period = 0;
    if (limit >> quota >> period && quota > 0 && period > 0)
        cores = std::min(cores, int(std::ceil(quota / period)));
    return std::max(cores, 1);
}

}

int usableCores()
{
    static const int cores = coresNow();
    return cores;
}

int aheadWorkers()
{
    static const int workers = std::clamp(usableCores() - 2, 1, maxWorkers - keptForAsked);
    return workers;
}

bool runningAhead() { return aheadHere; }

void shareOut(const char* name, int count, int threads, const std::function<void(int, int)>& task)
{
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::exception_ptr failure;
    int failed = count;  // the lowest i whose task threw
    const auto run = [&](int slot) noexcept {
        for (int i = next++; i < count && !stopped; i = next++) {
            try {
                task(i, slot);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (i < failed) {
                    failed = i;
                    failure = std::current_exception();
                }
                stopped = true;
            }
        }
    };
    {
        Crew crew;
        for (int slot = 1; slot < threads; ++slot)
            if (!crew.start(name, [&run, slot] { run(slot); }))
                break;
        run(0);
    }
    if (failure)
        std::rethrow_exception(failure);
}

void Crew::wait()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
}

}
