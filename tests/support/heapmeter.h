// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The most heap a piece of work held at once, C libraries' malloc included:
// the test program replaces malloc and its kin (glibc lets a program do so)
// with ones that count the bytes in use and their peak.
// Include it in exactly one file of a test program. Under AddressSanitizer or
// ThreadSanitizer, which bring their own allocator, nothing is replaced and
// available() says so.

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMORA_HEAPMETER 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMORA_HEAPMETER 0
#endif
#endif
#ifndef LUMORA_HEAPMETER
#define LUMORA_HEAPMETER 1
#endif

#if LUMORA_HEAPMETER
#include <malloc.h>

namespace testsupport::heap {
inline std::atomic<std::int64_t> inUse{0}, peak{0};
inline void add(void* p)
{
    if (!p)
        return;
    const std::int64_t now = inUse += std::int64_t(malloc_usable_size(p));
    for (std::int64_t top = peak.load(); now > top && !peak.compare_exchange_weak(top, now);) {}
}
inline void remove(void* p)
{
    if (p)
        inUse -= std::int64_t(malloc_usable_size(p));
}
}

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    testsupport::heap::add(p);
    return p;
}
void* calloc(size_t n, size_t size)
{
    void* p = __libc_calloc(n, size);
    testsupport::heap::add(p);
    return p;
}
void* realloc(void* old, size_t n)
{
    const std::int64_t before = old ? std::int64_t(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, n);
    if (p || n == 0) {
        testsupport::heap::inUse -= before;
        testsupport::heap::add(p);
    }
    return p;
}
void* memalign(size_t alignment, size_t n)
{
    void* p = __libc_memalign(alignment, n);
    testsupport::heap::add(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n)
{
    void* p = memalign(alignment, n);
    if (!p)
        return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p)
{
    testsupport::heap::remove(p);
    __libc_free(p);
}
}
#endif

namespace testsupport {

// The peak of the heap over what was in use when it was made.
class HeapMeter {
public:
    static bool available() { return LUMORA_HEAPMETER; }
#if LUMORA_HEAPMETER
    HeapMeter() : base_(heap::inUse.load()) { heap::peak = base_; }
    std::int64_t peakOver() const { return heap::peak.load() - base_; }
#else
    std::int64_t peakOver() const { return 0; }
#endif

private:
    std::int64_t base_ = 0;
};

}
