// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace imaging {

// The threads the decoders' helpers run on (the extra TIFF readers, the PNG
// inflater): started as they are first needed, at most a few, and kept for
// the program's life, so that a draw starts no thread of its own.
//
// A Crew is one draw's share of them: tasks started through it run on those
// threads, and the Crew waits for all of them as it goes, so nothing a task
// uses can go before it is done.
class Crew {
public:
    Crew() = default;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() { wait(); }

    // Runs `task` on a helper thread named `name` (15 characters at most), as
    // soon as one is free; false when no thread could be had for it.
    bool start(const char* name, std::function<void()> task);
    // Until every task started is done.
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int running_ = 0;
};

}
