// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/names.h"

#include <string_view>

namespace runtime::detail {

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 where there is none
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8Sequence(std::string_view s, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    if (b < 0x80)
        return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0)
            lo = 0xA0;
        if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size() || at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
    return len;
}

}

QString decodeName(const std::string& raw)
{
    // Each byte that is not UTF-8 shows as \xFF, so that names that differ only
    // there look different; the name itself stays raw for opening.
    QString out;
    out.reserve(qsizetype(raw.size()));
    std::size_t run = 0;  // start of the well-formed stretch not yet copied
    const auto flush = [&](std::size_t end) { out += QString::fromUtf8(raw.data() + run, qsizetype(end - run)); };
    for (std::size_t i = 0; i < raw.size();) {
        if (const std::size_t len = utf8Sequence(raw, i)) {
            i += len;
            continue;
        }
        flush(i);
        out += QStringLiteral("\\x")
            + QString::number(static_cast<unsigned char>(raw[i]), 16).toUpper().rightJustified(2, u'0');
        run = ++i;
    }
    flush(raw.size());
    return out;
}

}
