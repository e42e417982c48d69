// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// A decoder of the loader's one shape run on its own, as the draw runs it: into
// a DrawTarget for the size on screen, giving what the target holds after it.

#include "formats.h"
#include "imaging/jpeg.h"
#include "imaging/webp.h"

#include <QImage>
#include <QSize>

namespace testsupport {

inline QImage drawnJpeg(const imaging::ByteSource& src, QSize target, const imaging::Cancel& cancel = {})
{
    imaging::DrawTarget to(target, cancel);
    imaging::decodeJpeg(src, to);
    return to.result();
}

inline QImage drawnWebp(const imaging::ByteSource& src, QSize target, const imaging::Cancel& cancel = {})
{
    imaging::DrawTarget to(target, cancel);
    imaging::decodeWebp(src, to);
    return to.result();
}

}
