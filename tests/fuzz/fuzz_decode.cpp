// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// libFuzzer target for the bitmap and GIF decoders; built by run-fuzz.sh.
#include "fuzzentry.h"

#include <cstdlib>
#include <cstring>

namespace {

// LUMORA_FUZZ_ONLY=bmp or gif keeps a run to one format: the dictionary and
// the comparisons libFuzzer watches would otherwise turn a bitmap run into a
// GIF one.
const char* only = nullptr;

bool wanted(const std::uint8_t* data, std::size_t size)
{
    if (!only || !*only)
        return true;
    const char* magic = std::strcmp(only, "gif") == 0 ? "GIF" : "BM";
    const std::size_t n = std::strlen(magic);
    return size >= n && std::memcmp(data, magic, n) == 0;
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    only = std::getenv("LUMORA_FUZZ_ONLY");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (wanted(data, size))
        lumora::fuzz::fuzzDecodeOne(data, size);
    return 0;
}
