// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/boxscaler.h"
#include "imaging/source.h"

namespace imaging {

// A GIF's sides are 16-bit fields, so 65535 is their cap with no check of its
// own: no real GIF nears it, and a frame's row buffers are held no wider than
// the screen (at most 65535 pixels, 320 KB). Screen and first frame are each
// held against maxPicturePixels.
struct GifInfo {
    int width = 0, height = 0;  // the logical screen
};
GifInfo readGifInfo(const ByteSource& src);
// Decodes the part of the first frame on the screen into `scaler`, reading its
// codes no further than its last row there; throws DecodeError on a frame over
// maxPicturePixels, and on one that is cut short or whose codes do not add up
// before that row.
void decodeGif(const ByteSource& src, BoxScaler& scaler);

}
