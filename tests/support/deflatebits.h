// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Hand-made deflate streams, for fixtures whose rows would be too big to compress.

#include <QByteArray>

#include <cstdint>

namespace testsupport {

// Bits packed as deflate packs them: a value least significant bit first, a
// Huffman code most significant bit first.
struct DeflateBits {
    QByteArray bytes;
    int used = 8;  // bits of the last byte taken
    void bit(unsigned b)
    {
        if (used == 8) {
            bytes += '\0';
            used = 0;
        }
        bytes.back() = char(std::uint8_t(bytes.back()) | (b & 1) << used);
        ++used;
    }
    void value(unsigned v, int count)
    {
        for (int i = 0; i < count; ++i)
            bit(v >> i);
    }
    void code(unsigned c, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bit(c >> i);
    }
    // zlib's closing checksum, most significant byte first.
    void adler(std::uint32_t sum)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += char(sum >> shift & 0xff);
    }
    // Count zero bits, whole bytes of them at once.
    void zeros(std::uint64_t count)
    {
        for (; count > 0 && used != 8; --count)
            bit(0);
        bytes += QByteArray(qsizetype(count / 8), '\0');
        for (count %= 8; count > 0; --count)
            bit(0);
    }
};

}
