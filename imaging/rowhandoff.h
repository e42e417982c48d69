// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace imaging {

// Batches of decoded rows passed from the thread that decodes them to the
// one that takes them in, through a fixed set of buffers: while one batch is
// converted and scaled, the next is decoded. Either side may stop the other.
class RowHandoff {
public:
    struct Row {
        int pass = 0, y = 0;
    };
    struct Batch {
        std::vector<std::uint16_t> samples;  // `rows` rows of `stride` samples
        std::vector<Row> rows;
        const std::uint16_t* row(size_t i, size_t stride) const { return samples.data() + i * stride; }
        std::uint16_t* row(size_t i, size_t stride) { return samples.data() + i * stride; }
    };

    RowHandoff(size_t stride, size_t rowsPerBatch, size_t batches) : stride_(stride), rowsPerBatch_(rowsPerBatch)
    {
        all_.resize(batches);
        for (Batch& b : all_) {
            b.samples.resize(stride * rowsPerBatch);
            b.rows.reserve(rowsPerBatch);
            free_.push_back(&b);
        }
    }
    RowHandoff(const RowHandoff&) = delete;
    RowHandoff& operator=(const RowHandoff&) = delete;

    size_t stride() const { return stride_; }
    size_t rowsPerBatch() const { return rowsPerBatch_; }

    // The decoder's side. An empty batch to fill; null once the taker stopped.
    Batch* empty()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
        if (stopped_)
            return nullptr;
        Batch* b = free_.front();
        free_.pop_front();
        b->rows.clear();
        return b;
    }
    void filled(Batch* b) { hand(filled_, b); }
    // No more batches: the rows are all decoded, or `failure` says why not.
    void finish(std::exception_ptr failure = {})
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = std::move(failure);
        changed_.notify_all();
    }

    // The taker's side. The next filled batch; null after the last. Throws
    // what stopped the decoder, once the batches before it are taken.
    Batch* next()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ || !filled_.empty(); });
        if (!filled_.empty()) {
            Batch* b = filled_.front();
            filled_.pop_front();
            return b;
        }
        if (failure_)
            std::rethrow_exception(failure_);
        return nullptr;
    }
    void taken(Batch* b) { hand(free_, b); }
    // The taker will take no more: the decoder stops at its next batch.
    void stop()
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    void hand(std::deque<Batch*>& to, Batch* b)
    {
        std::lock_guard lock(mutex_);
        to.push_back(b);
        changed_.notify_all();
    }

    const size_t stride_, rowsPerBatch_;
    std::vector<Batch> all_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch*> free_, filled_;
    bool finished_ = false, stopped_ = false;
    std::exception_ptr failure_;
};

}
