// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "fuzzentry.h"

#include "imaging/bitmap.h"
#include "imaging/boxscaler.h"
#include "imaging/gif.h"
#include "imaging/source.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumora::fuzz {

using namespace imaging;

namespace {

// A broken promise must stop the fuzzer, not pass as a refusal.
[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "decoder broke a promise: %s\n", what);
    // abort() raises a signal, which libFuzzer reports as a crash and for which it saves the
    // input.
    std::abort();
}

void checkResult(const BoxScaler& scaler)
{
    const QImage out = scaler.result();
    if (out.size() != scaler.target() || out.format() != QImage::Format_ARGB32_Premultiplied)
        broken("result() is not the target size in premultiplied ARGB");
    for (int y = 0; y < out.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(out.constScanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // A pixel is 0xAARRGGBB, and premultiplying leaves no colour above the alpha:
            // 0x80ff0000 fails, with red 255 over alpha 128.
            const std::uint32_t p = line[x], a = p >> 24;
            if ((p >> 16 & 0xff) > a || (p >> 8 & 0xff) > a || (p & 0xff) > a)
                broken("a colour exceeds its alpha in premultiplied output");
        }
    }
}

// Each side is capped on its own, so the shape may change: 1000 x 10 becomes 64 x 10.
QSize fuzzTarget(int width, int height) { return {std::min(width, 64), std::min(height, 64)}; }

}

Outcome fuzzDecodeOne(const std::uint8_t* data, std::size_t size)
{
    const MemorySource src(data, size);
    try {
        // The size is tested first so that memcmp does not read past a shorter input.
        if (size >= 2 && std::memcmp(data, "BM", 2) == 0) {
            const BmpInfo info = readBmpInfo(src);
            // Widening before the product avoids int overflow: 65536 x 65536 is 2^32. The test
            // comes before the scaler is built for that size.
            if (std::int64_t(info.width) * info.height > maxFuzzPixels)
                return Outcome::TooLarge;
            BoxScaler scaler(info.width, info.height, fuzzTarget(info.width, info.height));
            // Called whatever the layout, so that its refusal of the ones it
            // does not handle is fuzzed too.
            decodeBmp(src, info, scaler);
            // Reached only when decodeBmp returned without throwing; for an unstreamable layout it
            // must throw DecodeError.
            if (!info.streamable)
                broken("decodeBmp accepted a layout readBmpInfo called unstreamable");
            checkResult(scaler);
            return Outcome::Decoded;
        }
        if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
            const GifInfo info = readGifInfo(src);
            if (std::int64_t(info.width) * info.height > maxFuzzPixels)
                return Outcome::TooLarge;
            BoxScaler scaler(info.width, info.height, fuzzTarget(info.width, info.height));
            decodeGif(src, scaler);
            checkResult(scaler);
            return Outcome::Decoded;
        }
    } catch (const DecodeError&) {
        // Only DecodeError counts as a refusal. Any other exception leaves the function uncaught.
        return Outcome::Refused;
    }
    return Outcome::NotAPicture;
}

}
