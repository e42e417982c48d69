// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// A decoder's input in memory that counts what the decoder reads: the measure of
// its work that tests hold to a bound, where wall time would be flaky.

#include "imaging/source.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>

namespace testsupport {

class CountingSource : public imaging::MemorySource {
public:
    explicit CountingSource(const QByteArray& bytes)
        : MemorySource(bytes.constData(), size_t(bytes.size())), bytes_(bytes)
    {
    }
    size_t read(std::uint64_t offset, void* into, size_t n) const override
    {
        ++reads_;
        requested_ += n;
        const size_t got = MemorySource::read(offset, into, n);
        read_ += got;
        return got;
    }
    std::uint64_t bytesRead() const { return read_; }
    std::uint64_t bytesRequested() const { return requested_; }  // the size of the buffers asked to fill
    std::uint64_t reads() const { return reads_; }

private:
    QByteArray bytes_;  // keeps the data alive
    // Atomic: a decoder may read from several threads at once.
    mutable std::atomic<std::uint64_t> read_{0}, requested_{0}, reads_{0};
};

// Moves a draw's counter on once the decoder has read `after` bytes, as a newer
// picture asked for meanwhile would, and counts what is read after that.
class SupersedingSource : public CountingSource {
public:
    SupersedingSource(const QByteArray& bytes, std::atomic<std::uint64_t>& counter, std::uint64_t after)
        : CountingSource(bytes), counter_(counter), after_(after)
    {
    }
    size_t read(std::uint64_t offset, void* into, size_t n) const override
    {
        const size_t got = CountingSource::read(offset, into, n);
        if (bytesRead() >= after_ && !moved_.exchange(true)) {
            atMove_ = bytesRead();
            ++counter_;
        }
        return got;
    }
    bool moved() const { return moved_; }
    std::uint64_t readAfterMove() const { return bytesRead() - atMove_; }

private:
    std::atomic<std::uint64_t>& counter_;
    std::uint64_t after_;
    mutable std::atomic<bool> moved_{false};
    mutable std::atomic<std::uint64_t> atMove_{0};
};

}
