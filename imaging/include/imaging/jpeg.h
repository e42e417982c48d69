// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <QImage>
#include <QSize>

#include <string>

namespace imaging {

// Decodes a JPEG straight from the file at the smallest DCT scale that still
// covers `atLeast` (pixels as stored, before any EXIF turn), box-filtered to
// exactly min(size, atLeast). Returns a null image for colour spaces it leaves
// to Qt (CMYK); throws DecodeError for a damaged or cut-short file.
QImage decodeJpegReduced(int fd, QSize atLeast);

}
