// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The whole loader, as a click in the file list drives it: the bytes go into a
// file, LoadPicture opens and checks it, and the picture is drawn at the
// picture control's size and at twice that (a screen scale of 2). Shared by
// the libFuzzer target and the regression test, so that both replay a file
// the same way.

#include <cstddef>
#include <cstdint>

class QImage;

namespace lumora::fuzz {

enum class LoadOutcome {
    Shown,      // loaded and drawn at both sizes
    NotLoaded,  // LoadPicture raised a run-time error: the file is passed over
    NotDrawn,   // loaded, but a draw raised a run-time error: the picture on display stays
    NoMemory,   // a draw found no memory for it
    Skipped,    // left out by LUMORA_FUZZ_ONLY or LUMORA_FUZZ_QT_PIXELS (fuzzer only)
};

const char* name(LoadOutcome outcome);

// The sizes a draw is asked for: the picture control's 185 x 249 pixels, and
// the same at a device pixel ratio of 2.
inline constexpr int drawWidth = 185, drawHeight = 249;

// Optional limits for a fuzzing run, read from the environment once:
// LUMORA_FUZZ_ONLY=png,tiff keeps a run to those formats (bmp, gif, jpeg, png,
// tiff, webp, ico, jxl, heif, avif, as the content sniffing names them),
// LUMORA_FUZZ_QT_PIXELS=n skips the draw of a picture Qt decodes whole (TIFF,
// WebP) whose header claims more than n pixels, so that a run can look past
// that known memory bomb, and LUMORA_FUZZ_PIXELS=n skips the draw of any
// picture of more than n pixels: AV1 codes a flat picture of many megapixels
// in a few hundred bytes, whose draw, sound and under a second, passes the
// fuzzer's time limit under the sanitizers.
void readFuzzLimits();

// Loads and draws data; aborts when the loader breaks one of its promises.
// `shown`, when given, gets the draw at the control's size.
LoadOutcome fuzzLoadOne(const std::uint8_t* data, std::size_t size, QImage* shown = nullptr);

}
