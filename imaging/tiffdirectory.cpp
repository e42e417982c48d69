// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "tiffdirectory.h"

#include "imaging/picture.h"
#include "imaging/tiff.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <tiffio.h>

namespace imaging {

namespace {

// The tags that shape the pixels, as the decoder, libtiff's directory reading,
// its codecs and its RGBA conversion read them. Every other tag (text,
// resolution, colour profiles, EXIF and the like, private ones) is dropped
// before libtiff sees it, so its data is never read.
bool needed(std::uint32_t tag)
{
    switch (tag) {
    case TIFFTAG_IMAGEWIDTH:
    case TIFFTAG_IMAGELENGTH:
    case TIFFTAG_BITSPERSAMPLE:
    case TIFFTAG_COMPRESSION:
    case TIFFTAG_PHOTOMETRIC:
    case TIFFTAG_FILLORDER:
    case TIFFTAG_STRIPOFFSETS:
    case TIFFTAG_ORIENTATION:
    case TIFFTAG_SAMPLESPERPIXEL:
    case TIFFTAG_ROWSPERSTRIP:
    case TIFFTAG_STRIPBYTECOUNTS:
    case TIFFTAG_PLANARCONFIG:
    case TIFFTAG_T4OPTIONS:
    case TIFFTAG_T6OPTIONS:
    case TIFFTAG_PREDICTOR:
    case TIFFTAG_WHITEPOINT:  // CIE L*a*b* through the RGBA conversion
    case TIFFTAG_COLORMAP:
    case TIFFTAG_TILEWIDTH:
    case TIFFTAG_TILELENGTH:
    case TIFFTAG_TILEOFFSETS:
    case TIFFTAG_TILEBYTECOUNTS:
    case TIFFTAG_INKSET:
    case TIFFTAG_NUMBEROFINKS:
    case TIFFTAG_EXTRASAMPLES:
    case TIFFTAG_SAMPLEFORMAT:
    case TIFFTAG_JPEGTABLES:
    case TIFFTAG_JPEGPROC:  // old-style JPEG, 512 to 521
    case TIFFTAG_JPEGIFOFFSET:
    case TIFFTAG_JPEGIFBYTECOUNT:
    case TIFFTAG_JPEGRESTARTINTERVAL:
    case TIFFTAG_JPEGLOSSLESSPREDICTORS:
    case TIFFTAG_JPEGPOINTTRANSFORM:
    case TIFFTAG_JPEGQTABLES:
    case TIFFTAG_JPEGDCTABLES:
    case TIFFTAG_JPEGACTABLES:
    case TIFFTAG_YCBCRCOEFFICIENTS:
    case TIFFTAG_YCBCRSUBSAMPLING:
    case TIFFTAG_YCBCRPOSITIONING:
    case TIFFTAG_REFERENCEBLACKWHITE:
    case TIFFTAG_MATTEING:    // the old name of an alpha ExtraSamples
    case TIFFTAG_DATATYPE:    // the old name of SampleFormat
    case TIFFTAG_IMAGEDEPTH:  // libtiff counts strips and tiles by it
    case TIFFTAG_TILEDEPTH:
    case TIFFTAG_STONITS:  // LogLuv
    case TIFFTAG_LERC_PARAMETERS: return true;
    default: return false;
    }
}

// The bytes of one value of a TIFF type; 8 for a type libtiff does not know,
// so that its count is not taken for less than it may be.
std::uint64_t typeBytes(std::uint32_t type)
{
    switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT: return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
    case TIFF_IFD: return 4;
    default: return 8;
    }
}

// The file read in its own byte order.
class OrderedBytes {
public:
    OrderedBytes(const ByteSource& src, bool big) : src_(src), big_(big) {}
    // n bytes at `at`; false where the file ends first.
    bool read(std::uint64_t at, void* into, std::size_t n) const
    {
        return at <= src_.size() && n <= src_.size() - at && src_.read(at, into, n) == n;
    }
    std::uint64_t get(const std::uint8_t* p, int bytes) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint64_t(p[big_ ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
        return v;
    }
    void put(std::uint8_t* p, int bytes, std::uint64_t v) const
    {
        for (int i = 0; i < bytes; ++i)
            p[big_ ? bytes - 1 - i : i] = std::uint8_t(v >> (8 * i));
    }

private:
    const ByteSource& src_;
    bool big_;
};

// The byte order and the widths of classic TIFF or BigTIFF.
struct Shape {
    bool bigEndian = false, bigTiff = false;
    int countBytes() const { return bigTiff ? 8 : 2; }
    int entryBytes() const { return bigTiff ? 20 : 12; }
    int wordBytes() const { return bigTiff ? 8 : 4; }  // an offset, a count, a value held in the entry
};

// Where the first directory is; false where the header is not TIFF's.
bool header(const ByteSource& src, Shape& f, std::uint64_t& at, std::vector<std::uint8_t>& bytes)
{
    std::uint8_t h[16] = {};
    if (src.read(0, h, 8) != 8 || (std::memcmp(h, "II", 2) != 0 && std::memcmp(h, "MM", 2) != 0))
        return false;
    f.bigEndian = h[0] == 'M';
    const OrderedBytes r(src, f.bigEndian);
    const std::uint64_t version = r.get(h + 2, 2);
    if (version == 42) {
        at = r.get(h + 4, 4);
        bytes.assign(h, h + 8);
        return true;
    }
    if (version != 43 || src.read(8, h + 8, 8) != 8 || r.get(h + 4, 2) != 8 || r.get(h + 6, 2) != 0)
        return false;
    f.bigTiff = true;
    at = r.get(h + 8, 8);
    bytes.assign(h, h + 16);
    return true;
}

// The first value of an entry of SHORT, LONG or LONG8 held in the entry; 0 for any other.
std::uint64_t inlineValue(const OrderedBytes& r, const Shape& f, const std::uint8_t* entry)
{
    const std::uint32_t type = std::uint32_t(r.get(entry + 2, 2));
    const std::uint8_t* value = entry + 4 + f.wordBytes();
    if (type == TIFF_SHORT)
        return r.get(value, 2);
    if (type == TIFF_LONG)
        return r.get(value, 4);
    if (type == TIFF_LONG8 && f.bigTiff)
        return r.get(value, 8);
    return 0;
}

}

void tooManyStriles() { throw DecodeError{"its strips or tiles are too many (more than 65536)"}; }

void TiffDirectory::overlay(std::uint64_t offset, void* into, std::size_t n) const
{
    const std::uint64_t end = at + bytes.size();
    if (bytes.empty() || offset >= end || offset + n <= at)
        return;
    const std::uint64_t from = std::max(offset, at), to = std::min(offset + n, end);
    std::memcpy(static_cast<std::uint8_t*>(into) + (from - offset), bytes.data() + (from - at), std::size_t(to - from));
}

bool TiffDirectory::serves(std::uint64_t offset, void* into, std::size_t n) const
{
    if (!bytes.empty() && offset >= at && offset - at <= bytes.size() && n <= bytes.size() - (offset - at)) {
        std::memcpy(into, bytes.data() + (offset - at), n);
        return true;
    }
    if (!bytes.empty() && offset <= header.size() && n <= header.size() - offset) {
        std::memcpy(into, header.data() + offset, n);
        return true;
    }
    return false;
}

TiffDirectory filteredDirectory(const ByteSource& src)
{
    static_assert(maxTiffTags == 1000 && maxTiffTagBytes == std::uint64_t(8) << 20 && maxTiffStriles == 65536,
                  "the messages name the budgets");
    Shape f;
    TiffDirectory d;
    if (!header(src, f, d.at, d.header))
        return {};
    const OrderedBytes r(src, f.bigEndian);
    std::uint8_t countField[8] = {};
    if (!r.read(d.at, countField, std::size_t(f.countBytes())))
        return {};
    const std::uint64_t count = r.get(countField, f.countBytes());
    if (count > std::uint64_t(maxTiffTags))
        throw DecodeError{"too many tags: its first directory holds more than 1000"};
    const std::size_t entryBytes = std::size_t(f.entryBytes());
    std::vector<std::uint8_t> entries(std::size_t(count) * entryBytes);
    if (!r.read(d.at + std::uint64_t(f.countBytes()), entries.data(), entries.size()))
        return {};

    d.bytes.assign(std::size_t(f.countBytes()), 0);
    std::vector<std::uint32_t> kept;
    std::uint64_t held = 0, width = 0, height = 0, &striles = d.striles;
    for (std::size_t i = 0; i < std::size_t(count); ++i) {
        const std::uint8_t* e = entries.data() + i * entryBytes;
        const std::uint32_t tag = std::uint32_t(r.get(e, 2));
        // A tag given twice: libtiff reads the first.
        if (!needed(tag) || std::find(kept.begin(), kept.end(), tag) != kept.end())
            continue;
        kept.push_back(tag);
        const std::uint64_t values = r.get(e + 4, f.wordBytes());
        const std::uint64_t bytes
            = values > maxTiffTagBytes ? maxTiffTagBytes + 1 : values * typeBytes(std::uint32_t(r.get(e + 2, 2)));
        if (bytes > std::uint64_t(f.wordBytes()))
            held += bytes;
        if (tag == TIFFTAG_IMAGEWIDTH)
            width = inlineValue(r, f, e);
        else if (tag == TIFFTAG_IMAGELENGTH)
            height = inlineValue(r, f, e);
        else if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEOFFSETS
                 || tag == TIFFTAG_TILEBYTECOUNTS)
            striles = std::max(striles, values);
        d.bytes.insert(d.bytes.end(), e, e + entryBytes);
    }
    // Sides past the cap are refused by the header's own check.
    if (width <= std::uint64_t(maxTiffSide) && height <= std::uint64_t(maxTiffSide) && striles > maxTiffStriles)
        tooManyStriles();
    if (held > maxTiffTagBytes)
        throw DecodeError{"too large: the tags it needs hold more than 8 MB"};
    r.put(d.bytes.data(), f.countBytes(), kept.size());
    d.bytes.resize(d.bytes.size() + std::size_t(f.wordBytes()), 0);  // no next directory
    return d;
}

}
