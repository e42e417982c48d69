// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// A decoder's input in memory that counts what the decoder reads: the measure of
// its work that tests hold to a bound, where wall time would be flaky.

#include "imaging/decode.h"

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

}
