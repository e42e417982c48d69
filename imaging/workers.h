// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace imaging {

// The helper threads of one draw (the extra TIFF readers, the PNG inflater):
// each task started runs on a thread of its own, and the Crew waits for all
// of them as it goes, so nothing a task uses can go before it is done.
class Crew {
public:
    Crew() = default;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() { wait(); }

    // Runs `task` on a helper thread named `name` (15 characters at most);
    // false when no thread could be had for it.
    bool start(const char* name, std::function<void()> task);
    // Until every task started is done.
    void wait();

private:
    std::vector<std::thread> threads_;
};

}
