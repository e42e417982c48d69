// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace imaging {

// Items (batches of rows) passed from the helper threads that fill them to the
// one thread that takes them in, through a fixed set of items: while it takes
// in one, the helpers fill the next. The taker may stop the helpers; the first
// helper that fails stops the others, and its failure reaches the taker.
template <typename Item>
class Handoff {
public:
    Handoff(int producers, std::vector<Item> items) : all_(std::move(items)), active_(producers)
    {
        for (Item& item : all_)
            free_.push_back(&item);
    }
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    // A helper's side. An item to fill; null once the hand-off has stopped.
    Item* empty()
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
        if (stopped_)
            return nullptr;
        Item* item = free_.back();
        free_.pop_back();
        return item;
    }
    void filled(Item* item)
    {
        {
            const std::lock_guard lock(mutex_);
            ready_.push_back(item);
        }
        ready_changed_.notify_one();
    }
    // This helper fills no more: it is done, or `failure` says why not.
    void finish(const std::exception_ptr& failure = {})
    {
        {
            const std::lock_guard lock(mutex_);
            --active_;
            if (failure && !failure_) {
                failure_ = failure;
                stopped_ = true;
            }
        }
        ready_changed_.notify_all();
        freed_.notify_all();
    }

    // The taker's side. The next filled item; null once every helper is done
    // and every item taken, or once stopped. Throws a helper's failure.
    Item* next()
    {
        std::unique_lock lock(mutex_);
        ready_changed_.wait(lock, [&] { return stopped_ || !ready_.empty() || active_ == 0; });
        if (failure_)
            std::rethrow_exception(failure_);
        if (stopped_ || ready_.empty())
            return nullptr;
        Item* item = ready_.front();
        ready_.pop_front();
        return item;
    }
    void taken(Item* item)
    {
        {
            const std::lock_guard lock(mutex_);
            free_.push_back(item);
        }
        freed_.notify_one();
    }
    // The taker takes no more: each helper stops at its next item.
    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        ready_changed_.notify_all();
        freed_.notify_all();
    }

private:
    std::vector<Item> all_;
    std::mutex mutex_;
    std::condition_variable freed_, ready_changed_;
    std::vector<Item*> free_;
    std::deque<Item*> ready_;
    int active_;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

}
