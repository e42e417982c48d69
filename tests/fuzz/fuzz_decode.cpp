// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// libFuzzer target for the bitmap and GIF decoders; built by run-fuzz.sh.
#include "fuzzentry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lumora::fuzz::fuzzDecodeOne(data, size);
    return 0;
}
