// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/tiff.h"

#include "bytes.h"
#include "formats.h"
#include "handoff.h"
#include "imaging/picture.h"
#include "pixels.h"
#include "tiffdirectory.h"
#include "tiffjpeg.h"
#include "tiffstream.h"
#include "workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <tiffio.h>

namespace imaging {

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

// ---- the library's view of the file ----

// One open file as libtiff reads it, and what the library said about it.
struct Handle {
    const ByteSource* src = nullptr;
    TiffDirectory dir;  // shown in the place of the file's first directory
    std::uint64_t at = 0;
    // Past the header every error, and every warning but the harmless ones,
    // means the pixels cannot be trusted. While the directory is read, the
    // library's complaints are about tags it then ignores or guesses; what
    // the layout needs is checked after it.
    bool decoding = false;
    std::string opening;  // the first complaint while opening
    std::string spoilt;   // why the pixels cannot be shown, once they cannot
    bool overBudget = false;
};

Handle& handleOf(thandle_t h) { return *static_cast<Handle*>(h); }

void spoil(Handle& f, const std::string& why)
{
    if (f.spoilt.empty())
        f.spoilt = why;
}

tmsize_t readProc(thandle_t h, void* into, tmsize_t n)
{
    Handle& f = handleOf(h);
    if (n < 0)
        return -1;
    // No exception may cross the library's frames: a failed read is noted
    // and reported to it as one.
    try {
        const size_t got = f.dir.serves(f.at, into, size_t(n)) ? size_t(n) : f.src->read(f.at, into, size_t(n));
        f.dir.overlay(f.at, into, got);
        f.at += got;
        return tmsize_t(got);
    } catch (const DecodeError& e) {
        spoil(f, e.why);
    } catch (...) {
        spoil(f, "the file cannot be read");
    }
    return -1;
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    Handle& f = handleOf(h);
    const std::uint64_t base = whence == SEEK_CUR ? f.at : whence == SEEK_END ? f.src->size() : 0;
    // Unsigned, so that a step back (which the library passes as its two's complement) wraps to its place.
    const std::uint64_t to = base + offset;
    if (to > std::uint64_t(INT64_MAX))
        return toff_t(-1);
    f.at = to;
    return to;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return handleOf(h).src->size(); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// The name libtiff gives the file in some of its messages, left out of them.
constexpr const char* fileName = "TIFF";

std::string formatted(const char* format, va_list args)
{
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::string text = buffer;
    if (text.rfind(std::string(fileName) + ": ", 0) == 0)
        text.erase(0, std::strlen(fileName) + 2);
    while (!text.empty() && (text.back() == ' ' || text.back() == ':' || text.back() == '.'))
        text.pop_back();
    return text;
}

int onError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    Handle& f = *static_cast<Handle*>(user);
    const std::string text = formatted(format, args);
    if (text.find("byte limit defined in open options") != std::string::npos)
        f.overBudget = true;
    if (f.decoding)
        spoil(f, text);
    else if (f.opening.empty())
        f.opening = text;
    return 1;  // handled: the library's process-wide handler is not called
}

// The warnings about the pixels that make nothing up: libtiff's reading of a
// palette whose 16-bit entries all hold 8-bit values, and a PackBits run that
// goes on past the end of its row, where the rest of it is left out.
bool harmless(const std::string& warning)
{
    return warning.find("Assuming 8-bit colormap") != std::string::npos || warning.find("Discarding") != std::string::npos;
}

int onWarning(TIFF*, void* user, const char*, const char* format, va_list args)
{
    Handle& f = *static_cast<Handle*>(user);
    if (f.decoding) {
        const std::string text = formatted(format, args);
        if (!harmless(text))
            spoil(f, text);
    }
    return 1;
}

// The user's words for what the library said.
std::string reasonOf(const Handle& f, const std::string& said)
{
    static_assert(maxTiffAllocation == std::size_t(32) << 20, "the message below names the budget");
    if (f.overBudget)
        return "too large: a strip or tile of it would take more than 32 MB";
    for (const char* cut : {"Read error", "Not enough data", "Premature end", "Seek error", "ends too soon", "not terminated"})
        if (said.find(cut) != std::string::npos)
            return "the picture data stops short";
    if (said.empty())
        return "the picture data is damaged";
    return "the picture data is damaged (" + said + ")";
}

// The file opened by libtiff, its first directory read; closed when it goes.
class Tiff {
public:
    // `lazy`: libtiff reads no strip or tile offsets until asked for one, as
    // a worker's handle, which takes them from the drawing thread's.
    explicit Tiff(const ByteSource& src, bool lazy = false)
    {
        f_.src = &src;
        f_.dir = filteredDirectory(src);
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options)
            throw std::bad_alloc();
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(maxTiffAllocation));
        TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &f_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &f_);
        // "m": never mapped, every byte through the source; "O": offsets read on demand.
        tif_ = TIFFClientOpenExt(fileName, lazy ? "rmO" : "rm", &f_, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                 unmapProc, options);
        TIFFOpenOptionsFree(options);
        if (tif_ && f_.spoilt.empty())
            return;
        if (tif_)
            TIFFClose(tif_);
        if (!f_.spoilt.empty())
            throw DecodeError{reasonOf(f_, f_.spoilt)};
        if (f_.overBudget)
            throw DecodeError{reasonOf(f_, f_.opening)};
        throw DecodeError{f_.opening.empty() ? std::string("not a TIFF file") : "the TIFF header is damaged (" + f_.opening + ")"};
    }
    ~Tiff() { TIFFClose(tif_); }
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;

    TIFF* get() const { return tif_; }
    const ByteSource& source() const { return *f_.src; }
    std::uint64_t fileSize() const { return f_.src->size(); }
    const TiffDirectory& directory() const { return f_.dir; }
    // Where a strip or tile as stored is read for the library to decode.
    std::vector<std::uint8_t>& stored() { return stored_; }
    void startDecoding() { f_.decoding = true; }
    // Throws when a call failed or the library said the pixels cannot be trusted.
    void check(bool ok) const
    {
        if (!ok || !f_.spoilt.empty())
            throw DecodeError{reasonOf(f_, f_.spoilt)};
    }

private:
    Handle f_;  // where the callbacks find it, so it never moves
    TIFF* tif_ = nullptr;
    std::vector<std::uint8_t> stored_;
};

// ---- the layout ----

enum class Kind { Grey, Palette, Rgb, Cmyk, Converted };

// Where each strip or tile lies and its bytes as stored, read once by the
// drawing thread's handle and shared with the workers, whose handles read
// none of them; and the directory libtiff was shown, which theirs must match.
struct Striles {
    std::vector<std::uint64_t> offsets, bytes;
    std::vector<std::uint8_t> directory;
};
enum class Alpha { None, Associated, Straight };

struct Layout {
    Kind kind = Kind::Converted;
    int width = 0, height = 0;
    int bits = 8;
    int samples = 1;   // a pixel's, as stored
    int colours = 1;   // the colour samples, before the extra ones
    Alpha alpha = Alpha::None;
    bool unspecifiedAlpha = false;  // the extra sample taken for alpha has no kind given
    bool minIsWhite = false;
    bool floating = false;  // IEEE floating-point samples of 16, 32 or 64 bits
    bool separate = false;  // a plane for each sample
    bool tiled = false;
    bool jpegYcbcr = false;  // JPEG data in YCbCr, which libtiff's JPEG codec turns to RGB
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint32_t tileWidth = 0, tileHeight = 0, rowsPerStrip = 0;
    std::uint64_t largestStored = 0;  // the largest strip or tile libtiff reads whole, as stored
    bool streamed = false;            // large strips decoded by StripStream
    std::vector<std::uint32_t> palette;
    std::shared_ptr<const Striles> striles;  // none in a worker's own reading
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    // The samples the draw reads: the colours and the alpha.
    int used() const { return colours + (alpha != Alpha::None ? 1 : 0); }
    int planes() const { return separate ? used() : 1; }
    bool operator==(const Layout&) const = default;
};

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
        table[i] = 0xff000000u | std::uint32_t(r[i] >> shift) << 16 | std::uint32_t(g[i] >> shift) << 8 | (b[i] >> shift);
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

// Strips small enough to be decoded whole, by libtiff.
bool wholeStrips(TIFF* tif, const Layout& l)
{
    const bool deflate = l.compression == COMPRESSION_ADOBE_DEFLATE || l.compression == COMPRESSION_DEFLATE;
    return TIFFStripSize64(tif) * std::uint64_t(l.planes()) <= (deflate ? wholeDeflateStripBytes : wholeStripBytes);
}

// The Predictor tag, as libtiff applies it: for LZW and deflate only.
std::uint16_t predictorOf(TIFF* tif, std::uint16_t compression)
{
    std::uint16_t predictor = PREDICTOR_NONE;
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE)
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

// Reads the first page's layout and checks everything the decode relies on;
// the strips' or tiles' places too unless `striles` is false.
Layout layoutOf(Tiff& t, bool striles = true)
{
    TIFF* tif = t.get();
    Layout l;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0)
        throw DecodeError{"no pixels"};
    if (w > std::uint32_t(maxTiffSide) || h > std::uint32_t(maxTiffSide) || std::uint64_t(w) * h > std::uint64_t(maxPicturePixels))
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

// ---- rows to premultiplied ARGB ----

// The samples of one run of pixels: where each sample the draw reads starts
// (the colours, then the alpha), and the bytes from one pixel to the next.
struct Samples {
    const std::uint8_t* at[5] = {};
    size_t step = 0;
};

Samples interleaved(const Layout& l, const std::uint8_t* row)
{
    const size_t bytes = size_t(l.bits / 8);
    Samples s;
    for (int i = 0; i < l.used(); ++i)
        s.at[i] = row + size_t(i) * bytes;
    s.step = size_t(l.samples) * bytes;
    return s;
}

inline std::uint32_t load8(const Samples& s, int i, int x) { return s.at[i][size_t(x) * s.step]; }
inline std::uint32_t load16(const Samples& s, int i, int x)
{
    std::uint16_t v;  // as the host has it: libtiff swaps the bytes of 16-bit samples
    std::memcpy(&v, s.at[i] + size_t(x) * s.step, 2);
    return v;
}

using pixels::times16;
using pixels::times8;
using pixels::to8;

// An IEEE half-precision value.
inline float fromHalf(std::uint16_t h)
{
    const int exponent = h >> 10 & 0x1f, mantissa = h & 0x3ff;
    const float sign = h & 0x8000 ? -1.0f : 1.0f;
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31)
        return mantissa ? std::numeric_limits<float>::quiet_NaN() : sign * std::numeric_limits<float>::infinity();
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
}

// Floating-point sample i of pixel x, of 16, 32 or 64 bits.
inline double loadFloat(const Layout& l, const Samples& s, int i, int x)
{
    const std::uint8_t* p = s.at[i] + size_t(x) * s.step;
    if (l.bits == 16) {
        std::uint16_t h;
        std::memcpy(&h, p, 2);
        return fromHalf(h);
    }
    if (l.bits == 32) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// A floating-point value held to 0-1 (NaN as 0).
inline double unit(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
// The same at 8 bits, rounded.
inline std::uint32_t unit8(double v) { return std::uint32_t(unit(v) * 255 + 0.5); }

inline std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// Colours and alpha at 8 bits, made premultiplied as the alpha's kind needs.
inline std::uint32_t pixel8(Alpha alpha, std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    switch (alpha) {
    case Alpha::None: return argb(0xff, r, g, b);
    case Alpha::Straight: return argb(a, times8(r, a), times8(g, a), times8(b, a));
    case Alpha::Associated: break;
    }
    // A colour above its alpha is no premultiplied colour at all.
    return argb(a, std::min(r, a), std::min(g, a), std::min(b, a));
}

// The same at 16 bits: premultiplied at 16 and then rounded to 8.
inline std::uint32_t pixel16(Alpha alpha, std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    switch (alpha) {
    case Alpha::None: return argb(0xff, to8(r), to8(g), to8(b));
    case Alpha::Straight:
        return argb(to8(a), to8(times16(r, a)), to8(times16(g, a)), to8(times16(b, a)));
    case Alpha::Associated: break;
    }
    return argb(to8(a), to8(std::min(r, a)), to8(std::min(g, a)), to8(std::min(b, a)));
}

// One sample of `bits` (1, 2 or 4) at pixel x of a packed row, first pixel in the high bits.
inline std::uint32_t packed(const std::uint8_t* row, int bits, int x)
{
    const size_t bit = size_t(x) * size_t(bits);
    return std::uint32_t(row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1);
}

// The 12-bit sample at pixel x, first pixel in the high bits: it spans two bytes.
inline std::uint32_t packed12(const std::uint8_t* row, int x)
{
    const size_t bit = size_t(x) * 12;
    const std::uint32_t pair = std::uint32_t(row[bit / 8]) << 8 | row[bit / 8 + 1];
    return pair >> (4 - int(bit % 8)) & 0xfff;
}

// Floating-point colours and alpha, scaled from 0-1 and clamped, made
// premultiplied as the alpha's kind needs.
inline std::uint32_t pixelFloat(Alpha alpha, double a, double r, double g, double b)
{
    switch (alpha) {
    case Alpha::None: return argb(0xff, unit8(r), unit8(g), unit8(b));
    case Alpha::Straight:
        a = unit(a);
        return argb(unit8(a), unit8(unit(r) * a), unit8(unit(g) * a), unit8(unit(b) * a));
    case Alpha::Associated: break;
    }
    const std::uint32_t a8 = unit8(a);
    return argb(a8, std::min(unit8(r), a8), std::min(unit8(g), a8), std::min(unit8(b), a8));
}

void floatRow(const Layout& l, const Samples& s, int count, std::uint32_t* out)
{
    const bool grey = l.kind == Kind::Grey;
    for (int x = 0; x < count; ++x) {
        const double a = l.alpha == Alpha::None ? 1.0 : loadFloat(l, s, l.colours, x);
        const double r = loadFloat(l, s, 0, x);
        out[x] = grey ? pixelFloat(l.alpha, a, r, r, r)
                      : pixelFloat(l.alpha, a, r, loadFloat(l, s, 1, x), loadFloat(l, s, 2, x));
    }
}

void greyRow(const Layout& l, const Samples& s, int count, std::uint32_t* out)
{
    const int a = l.colours;
    if (l.bits == 12) {
        for (int x = 0; x < count; ++x) {
            std::uint32_t v = packed12(s.at[0], x);
            v = ((l.minIsWhite ? 0xfff - v : v) * 255 + 2047) / 4095;
            out[x] = argb(0xff, v, v, v);
        }
    } else if (l.bits < 8) {
        const std::uint32_t top = (1u << l.bits) - 1;
        for (int x = 0; x < count; ++x) {
            std::uint32_t v = packed(s.at[0], l.bits, x);
            v = (l.minIsWhite ? top - v : v) * 255 / top;
            out[x] = argb(0xff, v, v, v);
        }
    } else if (l.bits == 8) {
        const std::uint32_t flip = l.minIsWhite ? 0xff : 0;
        for (int x = 0; x < count; ++x) {
            const std::uint32_t v = load8(s, 0, x) ^ flip;
            out[x] = pixel8(l.alpha, l.alpha == Alpha::None ? 0xff : load8(s, a, x), v, v, v);
        }
    } else {
        const std::uint32_t flip = l.minIsWhite ? 0xffff : 0;
        for (int x = 0; x < count; ++x) {
            const std::uint32_t v = load16(s, 0, x) ^ flip;
            out[x] = pixel16(l.alpha, l.alpha == Alpha::None ? 0xffff : load16(s, a, x), v, v, v);
        }
    }
}

void paletteRow(const Layout& l, const Samples& s, int count, std::uint32_t* out)
{
    for (int x = 0; x < count; ++x)
        out[x] = l.palette[l.bits == 8 ? s.at[0][x] : packed(s.at[0], l.bits, x)];
}

void rgbRow(const Layout& l, const Samples& s, int count, std::uint32_t* out)
{
    if (l.bits == 8 && l.alpha == Alpha::None) {
        const std::uint8_t *r = s.at[0], *g = s.at[1], *b = s.at[2];
        for (int x = 0; x < count; ++x, r += s.step, g += s.step, b += s.step)
            out[x] = argb(0xff, *r, *g, *b);
    } else if (l.bits == 8) {
        for (int x = 0; x < count; ++x)
            out[x] = pixel8(l.alpha, load8(s, 3, x), load8(s, 0, x), load8(s, 1, x), load8(s, 2, x));
    } else {
        for (int x = 0; x < count; ++x)
            out[x] = pixel16(l.alpha, l.alpha == Alpha::None ? 0xffff : load16(s, 3, x), load16(s, 0, x),
                             load16(s, 1, x), load16(s, 2, x));
    }
}

// Ink to light as libtiff's own conversion has it (and so Qt's reader).
void cmykRow(const Samples& s, int count, std::uint32_t* out)
{
    for (int x = 0; x < count; ++x) {
        const std::uint32_t k = 255 - load8(s, 3, x);
        out[x] = argb(0xff, k * (255 - load8(s, 0, x)) / 255, k * (255 - load8(s, 1, x)) / 255,
                      k * (255 - load8(s, 2, x)) / 255);
    }
}

void toArgb(const Layout& l, const Samples& s, int count, std::uint32_t* out)
{
    if (l.floating)
        return floatRow(l, s, count, out);
    switch (l.kind) {
    case Kind::Grey: greyRow(l, s, count, out); return;
    case Kind::Palette: paletteRow(l, s, count, out); return;
    case Kind::Rgb: rgbRow(l, s, count, out); return;
    case Kind::Cmyk: cmykRow(s, count, out); return;
    case Kind::Converted: break;
    }
}

// ---- rows out ----

// Converted rows on their way to the scaler: rows [y, y + rows) of the
// columns [x, x + width).
struct Group {
    int y = 0, x = 0, width = 0, rows = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t* row(int r) { return pixels.data() + size_t(r) * size_t(width); }
};

// The pixels of a group at most: 256 KB.
constexpr int groupPixels = 1 << 16;

void addGroup(BoxScaler& scaler, Group& g)
{
    for (int r = 0; r < g.rows; ++r)
        scaler.addRow(g.y + r, g.row(r), g.x, g.width);
}

// Where a reader hands the rows it has converted.
class Sink {
public:
    // A group to fill with so many rows.
    virtual Group& take(int y, int x, int width, int rows) = 0;
    // The group, filled.
    virtual void give(Group& group) = 0;
    virtual ~Sink() = default;
};

void shape(Group& g, int y, int x, int width, int rows)
{
    g.y = y;
    g.x = x;
    g.width = width;
    g.rows = rows;
    g.pixels.resize(size_t(width) * size_t(rows));
}

// Rows to the scaler at once, on the calling thread.
class InlineSink final : public Sink {
public:
    explicit InlineSink(BoxScaler& scaler) : scaler_(scaler) {}
    Group& take(int y, int x, int width, int rows) override
    {
        shape(group_, y, x, width, rows);
        return group_;
    }
    void give(Group& group) override { addGroup(scaler_, group); }

private:
    BoxScaler& scaler_;
    Group group_;
};

// Thrown in a worker whose draw has stopped, to leave its reading.
struct Stopped {};

// Rows from several workers, handed to the scaler on the calling thread in
// the order they come (the scaler's sums do not depend on it), through a
// fixed set of groups: a worker waits while every group is taken.
class SharedSink final : public Sink {
public:
    SharedSink(int workers, int groups) : handoff_(workers, std::vector<Group>(size_t(groups))) {}
    Group& take(int y, int x, int width, int rows) override
    {
        Group* g = handoff_.empty();
        if (!g)
            throw Stopped{};
        shape(*g, y, x, width, rows);
        return *g;
    }
    void give(Group& group) override { handoff_.filled(&group); }
    Handoff<Group>& handoff() { return handoff_; }

private:
    Handoff<Group> handoff_;
};

// One worker's reading: its own handle on the file, its own buffers.
class UnitReader {
public:
    virtual ~UnitReader() = default;
    // Reads unit i (a strip, some rows, a tile) and hands its rows to `sink`.
    virtual void unit(int i, Sink& sink) = 0;
};

// The decode's memory beside the scaler, for all its workers together.
constexpr std::uint64_t workersBudget = std::uint64_t(24) << 20;
constexpr int maxWorkers = 4;

// How many workers read a picture at once: one for a small picture or a
// single unit; else as many as the cores and the budget allow, at most 4.
int workersFor(const Layout& l, int units, std::uint64_t eachNeeds)
{
    if (std::uint64_t(l.width) * std::uint64_t(l.height) < (std::uint64_t(1) << 20) || units < 2)
        return 1;
    const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t fit = std::max<std::uint64_t>(1, workersBudget / std::max<std::uint64_t>(eachNeeds, 1));
    return int(std::min({std::uint64_t(maxWorkers), cores, fit, std::uint64_t(units)}));
}

void readInline(int units, UnitReader& reader, BoxScaler& scaler, const Cancel& cancel)
{
    InlineSink sink(scaler);
    for (int i = 0; i < units; ++i) {
        cancel.check();
        reader.unit(i, sink);
    }
}

// Reads `units` units with `workers` readers (`make(w)` makes worker w's),
// each on a helper thread, into `scaler` on the calling thread.
void readAll(int units, int workers, const std::function<std::unique_ptr<UnitReader>(int)>& make, BoxScaler& scaler,
             const Cancel& cancel)
{
    if (workers == 1)
        return readInline(units, *make(0), scaler, cancel);
    SharedSink sink(workers, 2 * workers);
    Handoff<Group>& handoff = sink.handoff();
    std::atomic<int> next{0};
    Crew crew;
    // However the loop below is left, the workers are told to stop before the crew waits for them.
    struct Stop {
        Handoff<Group>& handoff;
        ~Stop() { handoff.stop(); }
    } stop{handoff};
    int started = 0;
    for (int w = 0; w < workers; ++w) {
        const bool ok = crew.start("lumora-tiff", [&, w] {
            std::exception_ptr failure;
            try {
                const std::unique_ptr<UnitReader> reader = make(w);
                for (int i = next++; i < units; i = next++) {
                    cancel.check();
                    reader->unit(i, sink);
                }
            } catch (const Stopped&) {
            } catch (...) {
                failure = std::current_exception();
            }
            handoff.finish(failure);
        });
        if (!ok) {
            // No more threads to be had: those running share out every unit.
            for (int rest = w; rest < workers; ++rest)
                handoff.finish();
            break;
        }
        ++started;
    }
    if (started == 0)
        return readInline(units, *make(0), scaler, cancel);
    while (Group* g = handoff.next()) {
        addGroup(scaler, *g);
        handoff.taken(g);
    }
}

// Rows [y0, y1) in groups, each row's samples as `samplesOf(y)` gives them.
template <typename SamplesOf>
void emitRows(const Layout& l, int y0, int y1, int x, int width, Sink& sink, SamplesOf samplesOf)
{
    const int perGroup = std::max(1, groupPixels / width);
    for (int y = y0; y < y1; y += perGroup) {
        const int n = std::min(perGroup, y1 - y);
        Group& g = sink.take(y, x, width, n);
        for (int r = 0; r < n; ++r)
            toArgb(l, samplesOf(y + r), width, g.row(r));
        sink.give(g);
    }
}

// ---- strips and tiles as stored ----

std::uint64_t strilePixels(const Layout& l)
{
    return l.tiled ? std::uint64_t(l.tileWidth) * l.tileHeight : std::uint64_t(l.width) * l.rowsPerStrip;
}

// A JPEG strip or tile's frame and scans held to their budget, read from the
// file before libtiff reads it itself.
void checkJpeg(const ByteSource& src, const Layout& l, std::uint32_t i)
{
    if (l.compression != COMPRESSION_JPEG)
        return;
    JpegScans scans(strilePixels(l));
    checkJpegScans(src, l.striles->offsets[i], l.striles->bytes[i], scans);
}

// Strip or tile i read as stored, where the shared offsets place it, and
// decoded by libtiff into `out`: the handle never reads the offsets itself.
void decodeStored(Tiff& t, const Layout& l, std::uint32_t i, void* out, tmsize_t outBytes)
{
    if (i >= l.striles->offsets.size())
        throw DecodeError{"the picture data is damaged"};
    std::uint64_t bytes = l.striles->bytes[i];
    if (l.compression == COMPRESSION_NONE)
        bytes = std::min(bytes, std::uint64_t(outBytes));
    std::vector<std::uint8_t>& stored = t.stored();
    stored.resize(size_t(bytes));  // no more than largestStored, held to its budget by the header
    for (size_t got = 0; got < stored.size();) {
        const size_t n = t.source().read(l.striles->offsets[i] + got, stored.data() + got, stored.size() - got);
        if (n == 0)
            throw DecodeError{"the picture data stops short"};
        got += n;
    }
    if (l.compression == COMPRESSION_JPEG) {
        JpegScans scans(strilePixels(l));
        scans.feed(stored.data(), stored.size());
    }
    t.check(TIFFReadFromUserBuffer(t.get(), i, stored.data(), tmsize_t(stored.size()), out, outBytes) == 1);
}

// ---- strips ----

// How a plane's strips are read: decoded whole where they are small; else a
// row at a time, straight from the file where they are uncompressed, by
// StripStream where it has their compression, or else by libtiff (which
// reads such a strip whole as stored before its first row).
enum class StripMode { Whole, Direct, Streamed, Scanline };

// Hands out the rows of one plane (or of every sample, interleaved), each
// strip's from its top down.
class StripRows {
public:
    StripRows(const ByteSource& src, Tiff& t, const Layout& l, int plane, StripMode mode)
        : src_(src), t_(t), l_(l), plane_(std::uint16_t(plane)), mode_(mode),
          rowBytes_(size_t(TIFFScanlineSize64(t.get())))
    {
        buf_.resize(mode == StripMode::Whole ? rowBytes_ * l.rowsPerStrip : mode == StripMode::Streamed ? 0 : rowBytes_);
        std::uint16_t order = FILLORDER_MSB2LSB;
        TIFFGetFieldDefaulted(t.get(), TIFFTAG_FILLORDER, &order);
        reversed_ = order == FILLORDER_LSB2MSB;
    }
    const std::uint8_t* row(std::uint32_t y)
    {
        switch (mode_) {
        case StripMode::Scanline:
            if (const std::uint32_t strip = TIFFComputeStrip(t_.get(), y, plane_); !checked_ || strip != strip_) {
                checkJpeg(src_, l_, strip);
                checked_ = true;
                strip_ = strip;
            }
            t_.check(TIFFReadScanline(t_.get(), buf_.data(), y, plane_) == 1);
            return buf_.data();
        case StripMode::Direct: return direct(y);
        case StripMode::Streamed: return streamed(y);
        case StripMode::Whole: break;
        }
        if (y < first_ || y >= first_ + rows_) {
            first_ = y - y % l_.rowsPerStrip;
            rows_ = std::min(l_.rowsPerStrip, std::uint32_t(l_.height) - first_);
            const std::uint32_t strip = TIFFComputeStrip(t_.get(), y, plane_);
            // An uncompressed strip short of its rows by its byte count is cut short.
            if (l_.compression == COMPRESSION_NONE && strip < l_.striles->bytes.size()
                && l_.striles->bytes[strip] < rowBytes_ * rows_)
                throw DecodeError{"the picture data stops short"};
            decodeStored(t_, l_, strip, buf_.data(), tmsize_t(rowBytes_ * rows_));
        }
        return buf_.data() + (y - first_) * rowBytes_;
    }

private:
    // Row y of an uncompressed strip, as libtiff would hand it out: bits in
    // the host's order, 16-bit samples in its byte order.
    const std::uint8_t* direct(std::uint32_t y)
    {
        const std::uint32_t strip = TIFFComputeStrip(t_.get(), y, plane_);
        const std::uint64_t within = std::uint64_t(y % l_.rowsPerStrip) * rowBytes_;
        if (l_.striles->bytes[strip] < within + rowBytes_
            || src_.read(l_.striles->offsets[strip] + within, buf_.data(), rowBytes_) != rowBytes_)
            throw DecodeError{"the picture data stops short"};
        t_.check(true);
        if (reversed_)
            TIFFReverseBits(buf_.data(), tmsize_t(rowBytes_));
        if (TIFFIsByteSwapped(t_.get()))
            swapSamples(buf_.data());
        return buf_.data();
    }

    // Samples of 16 bits and more into the host's byte order, as libtiff swaps them.
    void swapSamples(std::uint8_t* row) const
    {
        if (l_.bits == 16)
            TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t*>(row), tmsize_t(rowBytes_ / 2));
        else if (l_.bits == 32)
            TIFFSwabArrayOfLong(reinterpret_cast<std::uint32_t*>(row), tmsize_t(rowBytes_ / 4));
        else if (l_.bits == 64)
            TIFFSwabArrayOfDouble(reinterpret_cast<double*>(row), tmsize_t(rowBytes_ / 8));
    }

    // Row y of a strip StripStream reads: a unit's rows come from the top of
    // its strip down, one after another.
    const std::uint8_t* streamed(std::uint32_t y)
    {
        const std::uint32_t strip = TIFFComputeStrip(t_.get(), y, plane_);
        if (!stream_ || strip != strip_) {
            StripFormat f;
            f.compression = l_.compression;
            f.reversedBits = reversed_;
            f.predictor = l_.predictor == PREDICTOR_HORIZONTAL;
            f.sampleBytes = l_.bits >= 16 ? l_.bits / 8 : 1;
            f.step = l_.separate ? 1 : l_.samples;
            f.swapBytes = f.sampleBytes > 1 && TIFFIsByteSwapped(t_.get());
            f.rowBytes = rowBytes_;
            stream_.reset();
            stream_ = std::make_unique<StripStream>(src_, l_.striles->offsets[strip], l_.striles->bytes[strip], f);
            strip_ = strip;
        }
        return stream_->next();
    }

    const ByteSource& src_;
    Tiff& t_;
    const Layout& l_;
    std::uint16_t plane_;
    StripMode mode_;
    size_t rowBytes_;
    bool reversed_ = false;
    std::vector<std::uint8_t> buf_;
    std::uint32_t first_ = 0, rows_ = 0;
    std::unique_ptr<StripStream> stream_;
    std::uint32_t strip_ = 0;  // the strip streamed, or the last checked as JPEG
    bool checked_ = false;
};

// A handle on the file for a worker of its own, set up as the first one.
// Another handle on the file for a worker, which sizes its buffers from what
// this handle reads and converts by `expected`, the drawing thread's layout:
// a file rewritten in place since then must not be read by both.
std::unique_ptr<Tiff> another(const ByteSource& src, const Layout& expected)
{
    auto t = std::make_unique<Tiff>(src, true);
    Layout l = layoutOf(*t, false);
    l.largestStored = expected.largestStored;
    l.striles = expected.striles;
    const std::uint32_t n = l.tiled ? TIFFNumberOfTiles(t->get()) : TIFFNumberOfStrips(t->get());
    if (l != expected || n != expected.striles->offsets.size() || t->directory().bytes != expected.striles->directory)
        throw DecodeError{"the file changed while it was drawn"};
    t->startDecoding();
    return t;
}

// One worker's strips: a unit is a strip (for every plane), or rows where they are read straight from the file.
class StripReader final : public UnitReader {
public:
    StripReader(const ByteSource& src, Tiff* shared, const Layout& l, StripMode mode) : l_(l), mode_(mode)
    {
        Tiff* t = shared ? shared : own(src);
        for (int p = 0; p < l.planes(); ++p) {
            // Separate planes read a row at a time by libtiff each come
            // through a handle of their own: one handle moving between the
            // planes' strips would decode each strip again from its start for every row.
            Tiff* handle = p > 0 && mode == StripMode::Scanline ? own(src) : t;
            rows_.emplace_back(src, *handle, l, l.separate ? p : 0, mode);
        }
    }
    void unit(int i, Sink& sink) override
    {
        const int rows = unitRows(l_, mode_), y0 = i * rows, y1 = std::min(l_.height, y0 + rows);
        const size_t bytes = size_t(std::max(l_.bits / 8, 1));
        emitRows(l_, y0, y1, 0, l_.width, sink, [&](int y) {
            if (!l_.separate)
                return interleaved(l_, rows_[0].row(std::uint32_t(y)));
            Samples s;
            for (size_t p = 0; p < rows_.size(); ++p)
                s.at[p] = rows_[p].row(std::uint32_t(y));
            s.step = bytes;
            return s;
        });
    }
    static int unitRows(const Layout& l, StripMode mode)
    {
        return mode == StripMode::Direct ? std::max(1, groupPixels / l.width) : int(l.rowsPerStrip);
    }

private:
    Tiff* own(const ByteSource& src)
    {
        own_.push_back(another(src, l_));
        return own_.back().get();
    }
    const Layout& l_;
    StripMode mode_;
    std::vector<std::unique_ptr<Tiff>> own_;
    std::vector<StripRows> rows_;
};

void drawStrips(const ByteSource& src, Tiff& t, const Layout& l, BoxScaler& scaler, const Cancel& cancel)
{
    const std::uint64_t planes = std::uint64_t(l.planes()), row = TIFFScanlineSize64(t.get());
    const std::uint64_t strip = TIFFStripSize64(t.get());
    const StripMode mode = wholeStrips(t.get(), l)               ? StripMode::Whole
                           : l.compression == COMPRESSION_NONE ? StripMode::Direct
                           : l.streamed                        ? StripMode::Streamed
                                                               : StripMode::Scanline;
    const std::uint64_t eachNeeds = mode == StripMode::Whole      ? planes * strip + l.largestStored
                                    : mode == StripMode::Direct   ? planes * row
                                    : mode == StripMode::Streamed ? planes * (StripStream::heldBytes + row)
                                                                  : planes * (l.largestStored + row);
    const int rows = StripReader::unitRows(l, mode), units = (l.height + rows - 1) / rows;
    const int workers = workersFor(l, units, eachNeeds + 2 * groupPixels * 4);
    readAll(units, workers, [&](int w) { return std::make_unique<StripReader>(src, w == 0 ? &t : nullptr, l, mode); },
            scaler, cancel);
}

// ---- tiles ----

// One worker's tiles: a unit is a tile, of every plane.
class TileReader final : public UnitReader {
public:
    TileReader(const ByteSource& src, Tiff* shared, const Layout& l)
        : l_(l), own_(shared ? nullptr : another(src, l)), t_(shared ? *shared : *own_),
          tileBytes_(TIFFTileSize(t_.get())), rowBytes_(size_t(TIFFTileRowSize64(t_.get()))),
          tiles_(size_t(l.planes()), std::vector<std::uint8_t>(size_t(tileBytes_), 0))
    {
    }
    void unit(int i, Sink& sink) override
    {
        const std::uint32_t across = (std::uint32_t(l_.width) + l_.tileWidth - 1) / l_.tileWidth;
        const std::uint32_t tx = std::uint32_t(i) % across * l_.tileWidth, ty = std::uint32_t(i) / across * l_.tileHeight;
        for (size_t p = 0; p < tiles_.size(); ++p)
            decodeStored(t_, l_, TIFFComputeTile(t_.get(), tx, ty, 0, std::uint16_t(l_.separate ? p : 0)), tiles_[p].data(),
                         tileBytes_);
        const int width = int(std::min(l_.tileWidth, std::uint32_t(l_.width) - tx));
        const int y1 = int(std::min(ty + l_.tileHeight, std::uint32_t(l_.height)));
        const size_t bytes = size_t(std::max(l_.bits / 8, 1));
        emitRows(l_, int(ty), y1, int(tx), width, sink, [&](int y) {
            const size_t at = size_t(y - int(ty)) * rowBytes_;
            if (!l_.separate)
                return interleaved(l_, tiles_[0].data() + at);
            Samples s;
            for (size_t p = 0; p < tiles_.size(); ++p)
                s.at[p] = tiles_[p].data() + at;
            s.step = bytes;
            return s;
        });
    }

private:
    const Layout& l_;
    std::unique_ptr<Tiff> own_;
    Tiff& t_;
    tmsize_t tileBytes_;
    size_t rowBytes_;
    std::vector<std::vector<std::uint8_t>> tiles_;
};

void drawTiles(const ByteSource& src, Tiff& t, const Layout& l, BoxScaler& scaler, const Cancel& cancel)
{
    const std::uint64_t across = (std::uint64_t(l.width) + l.tileWidth - 1) / l.tileWidth;
    const std::uint64_t down = (std::uint64_t(l.height) + l.tileHeight - 1) / l.tileHeight;
    const std::uint64_t eachNeeds = std::uint64_t(l.planes()) * TIFFTileSize64(t.get()) + l.largestStored;
    // At most 2^28 tiles of one pixel: the count fits an int.
    const int units = int(across * down);
    const int workers = workersFor(l, units, eachNeeds + 2 * groupPixels * 4);
    readAll(units, workers, [&](int w) { return std::make_unique<TileReader>(src, w == 0 ? &t : nullptr, l); }, scaler,
            cancel);
}

// ---- libtiff's own conversion ----

struct RgbaImage {
    TIFFRGBAImage img{};
    bool begun = false;
    ~RgbaImage()
    {
        if (begun)
            TIFFRGBAImageEnd(&img);
    }
};

// Layouts none of the paths above reads (YCbCr not in JPEG, old-style JPEG,
// CIE L*a*b*, LogLuv...) go through libtiff's conversion to 8-bit RGBA, a
// band of whole strips or a row of tiles at a time.
void drawConverted(Tiff& t, const Layout& l, BoxScaler& scaler, const Cancel& cancel)
{
    for (std::uint32_t i = 0; l.compression == COMPRESSION_JPEG && i < l.striles->offsets.size(); ++i)
        checkJpeg(t.source(), l, i);
    RgbaImage rgba;
    char why[1024] = {};
    if (!TIFFRGBAImageBegin(&rgba.img, t.get(), 1, why))
        throw DecodeError{std::string("the picture data is damaged (") + why + ")"};
    rgba.begun = true;
    t.check(true);
    // The rows as stored: every format is turned upright after it is reduced.
    rgba.img.req_orientation = rgba.img.orientation;
    // An unspecified extra sample comes out as it is stored, straight: Qt's
    // reader premultiplies it then.
    const bool premultiply = rgba.img.alpha == EXTRASAMPLE_ASSOCALPHA && l.unspecifiedAlpha;
    const std::uint32_t band = l.tiled ? l.tileHeight : l.rowsPerStrip * std::max<std::uint32_t>(1, 16 / l.rowsPerStrip);
    std::vector<std::uint32_t> raster(size_t(l.width) * band);
    for (std::uint32_t y = 0; y < std::uint32_t(l.height); y += band) {
        cancel.check();
        const std::uint32_t rows = std::min(band, std::uint32_t(l.height) - y);
        rgba.img.row_offset = int(y);
        rgba.img.col_offset = 0;
        t.check(TIFFRGBAImageGet(&rgba.img, raster.data(), std::uint32_t(l.width), rows) == 1);
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint32_t* line = raster.data() + size_t(r) * size_t(l.width);
            for (int x = 0; x < l.width; ++x) {
                const std::uint32_t p = line[x];  // A, B, G, R from the high byte down
                const std::uint32_t a = rgba.img.alpha ? TIFFGetA(p) : 0xff;
                line[x] = premultiply ? pixel8(Alpha::Straight, a, TIFFGetR(p), TIFFGetG(p), TIFFGetB(p))
                                      : argb(a, TIFFGetR(p), TIFFGetG(p), TIFFGetB(p));
            }
            scaler.addRow(int(y + r), line, 0, l.width);
        }
    }
}

}

TiffInfo readTiffInfo(const ByteSource& src)
{
    Tiff t(src);
    const Layout l = layoutOf(t);
    return {l.width, l.height, l.turn};
}

void decodeTiff(const ByteSource& src, BoxScaler& scaler, const Cancel& cancel)
{
    Tiff t(src);
    const Layout l = layoutOf(t);
    t.startDecoding();
    if (l.kind == Kind::Converted)
        drawConverted(t, l, scaler, cancel);
    else if (l.tiled)
        drawTiles(src, t, l, scaler, cancel);
    else
        drawStrips(src, t, l, scaler, cancel);
    t.check(true);
}

const FormatRow tiffFormat{
    "tiff",
    [](const QByteArray& head) { return beginsWith(head, "II*\0", 4) || beginsWith(head, "MM\0*", 4); },
    [](const ByteSource& src) {
        const TiffInfo tiff = readTiffInfo(src);
        return turnedHeader(tiff.width, tiff.height, tiff.turn);
    },
    [](const ByteSource& src, const PictureHeader& header, DrawTarget& to) {
        const bool quarter = header.turn & QImageIOHandler::TransformationRotate90;
        const QSize stored = quarter ? header.size.transposed() : header.size;
        decodeTiff(src, to.feed(stored.width(), stored.height()), to.cancel());
    }};

}
