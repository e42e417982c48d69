// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "workers.h"

#include "threadname.h"

#include <system_error>
#include <utility>

namespace imaging {

bool Crew::start(const char* name, std::function<void()> task)
{
    try {
        threads_.emplace_back([name, task = std::move(task)] {
            nameThisThread(name);
            task();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Crew::wait()
{
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
}

}
