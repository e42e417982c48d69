// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The one entry shared by the libFuzzer target and the plain regression test,
// so that a file that once crashed the fuzzer is replayed the same way.

#include <cstddef>
#include <cstdint>

namespace lumora::fuzz {

enum class Outcome {
    Decoded,      // the decoder produced a picture
    Refused,      // the decoder threw DecodeError
    TooLarge,     // the header claims more pixels than the fuzzer decodes
    NotAPicture,  // neither a bitmap nor a GIF by its first bytes
};

// Pixels above which an input is skipped: the loader refuses far larger
// pictures itself, but a valid huge header would only make the fuzzer slow.
inline constexpr std::int64_t maxFuzzPixels = std::int64_t(1) << 24;

// Decodes data as a bitmap or a GIF into a box scaler of at most 64 x 64, the
// way the loader does; aborts if the decoder breaks its own promises.
Outcome fuzzDecodeOne(const std::uint8_t* data, std::size_t size);

}
