// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/tiff.h"

#include "formats.h"
#include "tifffile.h"
#include "tiffjpeg.h"
#include "tifflayout.h"
#include "tiffpixels.h"
#include "tiffrows.h"
#include "tiffstream.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

namespace imaging::tiff {

namespace {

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
        buf_.resize(mode == StripMode::Whole          ? rowBytes_ * l.rowsPerStrip
                        : mode == StripMode::Streamed ? 0
                                                      : rowBytes_);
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
    const StripMode mode = wholeStrips(t.get(), l) ? StripMode::Whole
        : l.compression == COMPRESSION_NONE        ? StripMode::Direct
        : l.streamed                               ? StripMode::Streamed
                                                   : StripMode::Scanline;
    const std::uint64_t eachNeeds = mode == StripMode::Whole ? planes * strip + l.largestStored
        : mode == StripMode::Direct                          ? planes * row
        : mode == StripMode::Streamed                        ? planes * (StripStream::heldBytes + row)
                                                             : planes * (l.largestStored + row);
    const int rows = StripReader::unitRows(l, mode), units = (l.height + rows - 1) / rows;
    const int workers = workersFor(l, units, eachNeeds + 2 * groupPixels * 4);
    readAll(
        units, workers, [&](int w) { return std::make_unique<StripReader>(src, w == 0 ? &t : nullptr, l, mode); },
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
        const std::uint32_t tx = std::uint32_t(i) % across * l_.tileWidth,
                            ty = std::uint32_t(i) / across * l_.tileHeight;
        for (size_t p = 0; p < tiles_.size(); ++p)
            decodeStored(t_, l_, TIFFComputeTile(t_.get(), tx, ty, 0, std::uint16_t(l_.separate ? p : 0)),
                         tiles_[p].data(), tileBytes_);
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
    readAll(
        units, workers, [&](int w) { return std::make_unique<TileReader>(src, w == 0 ? &t : nullptr, l); }, scaler,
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
    const std::uint32_t band
        = l.tiled ? l.tileHeight : l.rowsPerStrip * std::max<std::uint32_t>(1, 16 / l.rowsPerStrip);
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

}

namespace imaging {

TiffInfo readTiffInfo(const ByteSource& src)
{
    tiff::Tiff t(src);
    const tiff::Layout l = tiff::layoutOf(t);
    return {l.width, l.height, l.turn};
}

void decodeTiff(const ByteSource& src, BoxScaler& scaler, const Cancel& cancel)
{
    tiff::Tiff t(src);
    const tiff::Layout l = tiff::layoutOf(t);
    t.startDecoding();
    if (l.kind == tiff::Kind::Converted)
        tiff::drawConverted(t, l, scaler, cancel);
    else if (l.tiled)
        tiff::drawTiles(src, t, l, scaler, cancel);
    else
        tiff::drawStrips(src, t, l, scaler, cancel);
    t.check(true);
}

const FormatRow tiffFormat{
    "tiff", [](const QByteArray& head) { return beginsWith(head, "II*\0", 4) || beginsWith(head, "MM\0*", 4); },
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
