// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

// Reads at a given offset from a descriptor, a block of memory or a window onto another source,
// returning the count read, short at the data's end.
FdSource::FdSource(int fd) : fd_(fd)
{
    struct stat st {};
    size_ = ::fstat(fd, &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

size_t FdSource::read(std::uint64_t offset, void* into, size_t n) const
{
    size_t done = 0;
    while (done < n) {
        // pread may return less than asked, so the loop goes on from `done`; the descriptor's own
        // position stays put.
        const ssize_t got = ::pread(fd_, static_cast<char*>(into) + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw DecodeError{std::string("read failed: ") + std::strerror(errno)};
        if (got == 0)
            break;
        done += size_t(got);
    }
    return done;
}

size_t MemorySource::read(std::uint64_t offset, void* into, size_t n) const
{
    if (offset >= size_)
        return 0;
    n = std::min<std::uint64_t>(n, size_ - offset);
    std::memcpy(into, data_ + offset, n);
    return n;
}

// Clamped by subtraction, so offset + size cannot overflow: 50 bytes at 90 of a 100-byte source
// leave 10.
SliceSource::SliceSource(const ByteSource& inner, std::uint64_t offset, std::uint64_t size)
    : inner_(inner), offset_(offset), size_(offset < inner.size() ? std::min(size, inner.size() - offset) : 0)
{
}

size_t SliceSource::read(std::uint64_t offset, void* into, size_t n) const
{
    if (offset >= size_)
        return 0;
    // Cut to the slice, or the read would run on into the inner source's later bytes.
    return inner_.read(offset_ + offset, into, size_t(std::min<std::uint64_t>(n, size_ - offset)));
}

}
