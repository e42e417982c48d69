// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace imaging {

// The program's worker threads, which every draw and every decoder's helper
// (the extra TIFF readers, the PNG inflater, the HEIC, AVIF and JPEG XL
// decoders' helpers) run on: started as first needed,
// at most maxWorkers, and kept, so that a draw starts no thread of its own.
inline constexpr int maxWorkers = 16;

// Work a user waits for, or work done before it is asked for (a picture drawn
// ahead of the user's step). Ahead work, and whatever helpers it starts,
// takes at most aheadWorkers() workers, and leaves keptForAsked free, so that
// the user's draw and one helper always find one.
enum class Urgency { Asked, Ahead };
inline constexpr int keptForAsked = 2;

// The cores this process may run on: those its affinity allows, fewer when
// its control group's CPU quota is smaller. At least 1; found at the first
// call and kept.
int usableCores();
// The workers ahead work may take at once: the cores less one for the draw
// asked for and one for the rest of the program, at least one.
int aheadWorkers();
// True on a worker while it runs ahead work or a task that work started: for
// a decoder whose library starts threads of its own, which the workers'
// count of ahead work cannot see.
bool runningAhead();

// Runs task(i, slot) for every i in [0, count): on the calling thread, as
// slot 0, and on up to threads - 1 workers named `name`, as slots 1 on, each
// taking the next i not yet taken, so a slot's own state can be kept by its
// number. Once a task throws, no more are taken; when all are back, the
// failure of the lowest i is thrown. A worker the pool refuses is gone
// without: those running share out every task.
void shareOut(const char* name, int count, int threads, const std::function<void(int i, int slot)>& task);

// A Crew is one user's share of the workers: each task it starts runs at once
// on an idle worker or a new one, never queued behind another task, so a task
// that waits for the tasks it started can never wait for itself. The Crew
// waits for all of them as it goes, so nothing a task uses can go before it.
class Crew {
public:
    explicit Crew(Urgency urgency = Urgency::Asked) : urgency_(urgency) {}
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() { wait(); }

    // Runs `task` on a worker that names itself `name` (15 characters at most)
    // while the task runs; false when every worker is busy and no more can be
    // started: the caller does the work itself or goes without. A task started
    // from ahead work is ahead work too, whatever its crew. The task must not
    // throw.
    bool start(const char* name, std::function<void()> task);
    // Until every task started is done.
    void wait();

private:
    Urgency urgency_;
    std::mutex mutex_;
    std::condition_variable done_;
    int running_ = 0;
};

}
