// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "tifflayout.h"

#include "bytes.h"
#include "imaging/picture.h"
#include "imaging/tiff.h"
#include "tiffstream.h"

#include <algorithm>
#include <string>
#include <utility>

namespace imaging::tiff {

namespace {

// A strip up to this size is decoded whole, a larger one a row at a time.
// Deflate is decoded by libdeflate, twice as fast as zlib, only a strip at a
// time, so its strips may be larger.
constexpr std::uint64_t wholeStripBytes = std::uint64_t(1) << 20;
constexpr std::uint64_t wholeDeflateStripBytes = std::uint64_t(4) << 20;
// A tile, with its other planes where each sample has its own, is decoded
// whole; so is a strip that libtiff's own conversion reads.
constexpr std::uint64_t maxTileBytes = std::uint64_t(16) << 20;
// A row as stored, all its samples.
constexpr std::uint64_t maxRowBytes = std::uint64_t(4) << 20;
// The rows libtiff's own conversion fills at a time, at 4 bytes a pixel.
constexpr std::uint64_t maxBandBytes = std::uint64_t(16) << 20;

[[noreturn]] void unsupported(const std::string& what)
{
    throw DecodeError{what + ", which this program does not read"};
}

// The colour map as ARGB. Some writers put 8-bit values in its 16-bit
// entries; like libtiff's own reader, a map with no entry above 255 is taken
// for one of those.
std::vector<std::uint32_t> paletteOf(TIFF* tif, int bits)
{
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
        throw DecodeError{"a palette picture without its palette"};
    const size_t n = size_t(1) << bits;
    bool eightBit = true;
    for (size_t i = 0; i < n; ++i)
        eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
    const int shift = eightBit ? 0 : 8;
    std::vector<std::uint32_t> table(n);
    for (size_t i = 0; i < n; ++i)
        table[i]
            = 0xff000000u | std::uint32_t(r[i] >> shift) << 16 | std::uint32_t(g[i] >> shift) << 8 | (b[i] >> shift);
    return table;
}

// Which of the decoder's own paths reads the layout; Converted where none does.
Kind kindOf(TIFF* tif, std::uint16_t photometric, const Layout& l)
{
    const bool depth = l.bits == 8 || l.bits == 16 || l.floating;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        if (depth || (l.samples == 1 && (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 12)))
            return Kind::Grey;
        break;
    case PHOTOMETRIC_PALETTE:
        if (l.samples == 1 && (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8))
            return Kind::Palette;
        break;
    case PHOTOMETRIC_RGB:
        if (depth && l.samples >= 3)
            return Kind::Rgb;
        break;
    case PHOTOMETRIC_YCBCR:
        if (l.jpegYcbcr && l.bits == 8 && l.samples == 3)
            return Kind::Rgb;
        break;
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
        if (inks == INKSET_CMYK && l.bits == 8 && l.samples >= 4)
            return Kind::Cmyk;
        break;
    }
    default: break;
    }
    return Kind::Converted;
}

// The alpha, as Qt's reader and libtiff's take it: the first extra sample
// when it is said to be alpha, and an unspecified one only as an RGB picture's
// fourth sample.
void alphaOf(TIFF* tif, Layout& l)
{
    if (l.samples <= l.colours || l.kind == Kind::Cmyk || l.kind == Kind::Palette)
        return;
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds);
    const std::uint16_t first = count > 0 && kinds ? kinds[0] : EXTRASAMPLE_UNSPECIFIED;
    if (first == EXTRASAMPLE_ASSOCALPHA)
        l.alpha = Alpha::Associated;
    else if (first == EXTRASAMPLE_UNASSALPHA || (first == EXTRASAMPLE_UNSPECIFIED && l.samples > 3))
        l.alpha = Alpha::Straight;
    l.unspecifiedAlpha = first == EXTRASAMPLE_UNSPECIFIED;
}

// Words for a layout that nothing here reads.
std::string layoutName(std::uint16_t photometric, int bits)
{
    const std::string depth = std::to_string(bits) + "-bit ";
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: return depth + "grey with extra samples";
    case PHOTOMETRIC_RGB: return depth + "RGB";
    case PHOTOMETRIC_PALETTE: return depth + "palette colours";
    case PHOTOMETRIC_SEPARATED: return depth + "CMYK or other inks";
    case PHOTOMETRIC_YCBCR: return depth + "YCbCr";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return depth + "CIE L*a*b*";
    case PHOTOMETRIC_MASK: return "a transparency mask";
    case PHOTOMETRIC_CFA: return "raw camera data";
    default: return "colours of kind " + std::to_string(photometric);
    }
}

// Whether libtiff's own conversion reads the layout: it tells only once it is set up for it.
bool convertible(TIFF* tif)
{
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif, why))
        return false;
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageBegin(&img, tif, 1, why))
        return false;
    TIFFRGBAImageEnd(&img);
    return true;
}

// The Predictor tag, as libtiff applies it: for LZW and deflate only.
std::uint16_t predictorOf(TIFF* tif, std::uint16_t compression)
{
    std::uint16_t predictor = PREDICTOR_NONE;
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE
        || compression == COMPRESSION_DEFLATE)
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    return predictor;
}

// Whether StripStream can read the strips: the compressions it has, and of
// the predictors the horizontal one on 8- or 16-bit samples, the one that
// writers use for photographs.
bool streamable(const Layout& l)
{
    if (l.kind == Kind::Converted || !StripStream::reads(l.compression))
        return false;
    return l.predictor == PREDICTOR_NONE || (l.predictor == PREDICTOR_HORIZONTAL && (l.bits == 8 || l.bits == 16));
}

// Where each strip or tile lies, held against the file: one placed on the
// file's header or with no bytes is missing, one that runs past the end is
// cut short. libtiff reads a compressed strip, and any tile, whole as stored
// before decoding it, past its options' allocation limit (which does not
// hold for that buffer); an uncompressed strip the decoder reads itself, no
// further than its rows, and a large compressed one StripStream reads a
// piece at a time.
void checkStriles(Tiff& t, Layout& l)
{
    static_assert(maxTiffAllocation == std::size_t(32) << 20, "the messages below name the budget");
    TIFF* tif = t.get();
    const std::uint64_t fileSize = t.fileSize();
    const bool compressed = l.compression != COMPRESSION_NONE || l.tiled || l.kind == Kind::Converted;
    const bool wholeAsStored = compressed && !l.streamed;
    const std::uint64_t stripBytes = l.tiled ? 0 : TIFFStripSize64(tif);
    const std::uint32_t n = l.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    auto striles = std::make_shared<Striles>();
    striles->offsets.resize(n);
    striles->bytes.resize(n);
    striles->directory = t.directory().bytes;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t at = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
        striles->offsets[i] = at;
        striles->bytes[i] = bytes;
        if (bytes == 0 || at < 8)
            throw DecodeError{"parts of the picture data are missing"};
        const std::uint64_t needed = compressed ? bytes : std::min(bytes, stripBytes);
        if (at > fileSize || needed > fileSize - at)
            throw DecodeError{"the picture data stops short"};
        if (wholeAsStored)
            l.largestStored = std::max(l.largestStored, bytes);
    }
    if (l.largestStored > maxTiffAllocation)
        throw DecodeError{"too large: a strip or tile of it takes more than 32 MB as stored"};
    // Separate planes read a row at a time by libtiff each hold a strip as stored at once.
    const bool eachPlane = !l.tiled && l.separate && l.kind != Kind::Converted && wholeAsStored && !wholeStrips(tif, l);
    if (eachPlane && l.largestStored * std::uint64_t(l.planes()) > maxTiffAllocation)
        throw DecodeError{"too large: a strip of each of its planes takes more than 32 MB as stored"};
    l.striles = std::move(striles);
}

// The sizes the decode needs memory for, each held against its budget.
void checkSizes(TIFF* tif, const Layout& l)
{
    if (TIFFScanlineSize64(tif) == 0 || TIFFScanlineSize64(tif) > maxRowBytes)
        throw DecodeError{"its rows are too long"};
    if (l.tiled) {
        const std::uint64_t tile = TIFFTileSize64(tif);
        const int planes = l.kind == Kind::Converted ? (l.separate ? l.samples : 1) : l.planes();
        if (tile == 0 || tile * std::uint64_t(planes) > maxTileBytes)
            throw DecodeError{"its tiles are too large to decode"};
    } else if (l.kind == Kind::Converted) {
        const std::uint64_t strip = TIFFStripSize64(tif);
        if (strip == 0 || strip * std::uint64_t(l.separate ? l.samples : 1) > maxTileBytes)
            throw DecodeError{"its strips are too large to decode"};
    }
    if (l.kind == Kind::Converted) {
        const std::uint64_t band = l.tiled ? l.tileHeight : l.rowsPerStrip;
        if (std::uint64_t(l.width) * band * 4 > maxBandBytes)
            throw DecodeError{l.tiled ? "its tiles are too large to decode" : "its strips are too large to decode"};
    }
}

}

// Strips small enough to be decoded whole, by libtiff.
bool wholeStrips(TIFF* tif, const Layout& l)
{
    const bool deflate = l.compression == COMPRESSION_ADOBE_DEFLATE || l.compression == COMPRESSION_DEFLATE;
    return TIFFStripSize64(tif) * std::uint64_t(l.planes()) <= (deflate ? wholeDeflateStripBytes : wholeStripBytes);
}

Layout layoutOf(Tiff& t, bool striles)
{
    TIFF* tif = t.get();
    Layout l;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0)
        throw DecodeError{"no pixels"};
    if (w > std::uint32_t(maxTiffSide) || h > std::uint32_t(maxTiffSide)
        || std::uint64_t(w) * h > std::uint64_t(maxPicturePixels))
        throw DecodeError{"dimensions too large"};
    if (t.directory().striles > maxTiffStriles)
        tooManyStriles();
    l.width = int(w);
    l.height = int(h);

    std::uint16_t photometric = 0, bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        throw DecodeError{"it does not say how its samples make colours"};
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation))
        l.turn = bytes::turnOf(orientation);
    l.floating = format == SAMPLEFORMAT_IEEEFP;
    if (format == SAMPLEFORMAT_COMPLEXIEEEFP)
        unsupported("complex floating-point samples");
    if (l.floating && bits != 16 && bits != 32 && bits != 64)
        unsupported(std::to_string(bits) + "-bit floating-point samples");
    if (!l.floating && format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
        unsupported("signed samples");
    if (!l.floating && bits > 16)
        unsupported(std::to_string(bits) + "-bit samples");
    if (samples == 0)
        throw DecodeError{"no samples"};
    if (!TIFFIsCODECConfigured(compression))
        unsupported("compression of kind " + std::to_string(compression));
    l.bits = bits;
    l.samples = samples;
    l.compression = compression;
    l.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    l.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    // libtiff's JPEG codec hands out RGB for YCbCr data (old-style JPEG goes to its conversion).
    l.jpegYcbcr = compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR;
    if (l.jpegYcbcr)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);

    l.kind = kindOf(tif, photometric, l);
    // libtiff's own conversion takes no floating-point samples.
    if (l.floating && l.kind != Kind::Grey && l.kind != Kind::Rgb)
        unsupported(layoutName(photometric, bits) + " of floating-point samples");
    l.colours = l.kind == Kind::Rgb ? 3 : l.kind == Kind::Cmyk ? 4 : 1;
    alphaOf(tif, l);
    if (l.kind == Kind::Palette)
        l.palette = paletteOf(tif, l.bits);
    if (l.kind == Kind::Converted && !convertible(tif))
        unsupported(layoutName(photometric, bits));

    l.tiled = TIFFIsTiled(tif);
    if (l.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.tileHeight);
        if (l.tileWidth == 0 || l.tileHeight == 0)
            throw DecodeError{"its tiles have no size"};
    } else {
        l.rowsPerStrip = h;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.rowsPerStrip);
        l.rowsPerStrip = std::clamp<std::uint32_t>(l.rowsPerStrip, 1, h);
    }
    l.predictor = predictorOf(tif, compression);
    // libtiff's differencing works on whole bytes of 8 to 64 bits.
    if (l.bits == 12 && l.predictor != PREDICTOR_NONE)
        unsupported("12-bit samples with a predictor");
    l.streamed = !l.tiled && streamable(l) && !wholeStrips(tif, l);
    checkSizes(tif, l);
    if (striles)
        checkStriles(t, l);
    return l;
}

}
