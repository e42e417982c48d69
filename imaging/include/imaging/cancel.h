// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

namespace imaging {

// Thrown out of a decode that learnt it is no longer wanted.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the draw was superseded"; }
};

// What a decode reads between rows to learn whether it is still wanted: the
// counter moves on each time a newer picture is asked for, and a decode whose
// number is no longer the counter's stops. Read without a lock, so a decode
// on another thread pays one load a row for it.
class Cancel {
public:
    Cancel() = default;  // a decode nothing supersedes
    Cancel(const std::atomic<std::uint64_t>& counter, std::uint64_t mine) : counter_(&counter), mine_(mine) {}
    bool requested() const noexcept { return counter_ && counter_->load(std::memory_order_relaxed) != mine_; }
    void check() const
    {
        if (requested())
            throw Cancelled();
    }

private:
    const std::atomic<std::uint64_t>* counter_ = nullptr;
    std::uint64_t mine_ = 0;
};

}
