// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/heif.h"

#include "formats.h"

#include "bytes.h"
#include "heiffile.h"
#include "imaging/picture.h"
#include "imaging/workers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <libde265/de265.h>

namespace imaging {

using namespace bytes;

namespace {

constexpr const char* brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};

bool isBrand(const char* p)
{
    return std::any_of(std::begin(brands), std::end(brands), [p](const char* b) { return std::memcmp(p, b, 4) == 0; });
}

[[noreturn]] void damagedData() { throw DecodeError{"the picture data is damaged"}; }

// ---- what the header says ----

// What libde265 holds of one coded picture: its planes, at one byte a sample
// or two past 8 bits, and its records of the picture's blocks, which take
// some half a byte a pixel.
std::int64_t planeBytesOf(const heif::Coded& c)
{
    const std::int64_t w = c.width, h = c.height;
    const std::int64_t cw = c.sps.chroma == 3 ? w : (w + 1) / 2, ch = c.sps.chroma == 1 ? (h + 1) / 2 : h;
    const std::int64_t samples = w * h + (c.sps.chroma == 0 ? 0 : 2 * cw * ch);
    return samples * (c.sps.bits > 8 ? 2 : 1) + w * h / 2;
}

// Tiles of a grid decoded at once, each on a worker of its own.
constexpr int maxTileTasks = 8;

// What is held at once: a single image's planes, or of a grid, a row of its
// tiles converted to ARGB and the planes of those being decoded.
std::int64_t heldBytesOf(const heif::File& f)
{
    const heif::Image& p = f.primary;
    const std::int64_t alphaPlanes = f.alpha ? planeBytesOf(f.alpha->tiles.front()) : 0;
    if (!p.grid)
        return planeBytesOf(p.tiles.front()) + alphaPlanes;
    const std::int64_t atOnce = std::min(p.columns, maxTileTasks);
    return std::int64_t(p.columns) * p.tileWidth() * p.tileHeight() * 4 + atOnce * planeBytesOf(p.tiles.front())
        + (f.alpha && f.alpha->grid ? atOnce : 1) * alphaPlanes;
}

HeifInfo infoOf(const heif::File& f)
{
    HeifInfo info;
    info.width = f.primary.width;
    info.height = f.primary.height;
    info.turn = f.turn;
    info.alpha = f.alpha.has_value();
    info.bits = f.primary.tiles.front().sps.bits;
    info.planeBytes = heldBytesOf(f);
    if (info.planeBytes > maxHeifPlaneBytes) {
        const int mb = int(std::ceil(double(info.planeBytes) / (1 << 20)));
        const std::string tiles = f.primary.grid ? ", in tiles of " + std::to_string(f.primary.tileWidth()) + " x "
                + std::to_string(f.primary.tileHeight()) + ","
                                                 : "";
        throw DecodeError{"a HEIF picture of " + std::to_string(info.width) + " x " + std::to_string(info.height)
                          + tiles + " at " + std::to_string(info.bits) + " bits needs " + std::to_string(mb)
                          + " MB to decode, more than this program allows"};
    }
    heif::checkCoded(f);
    return info;
}

// ---- one coded picture through libde265 ----

struct Decoder {
    de265_decoder_context* context = nullptr;
    const de265_image* image = nullptr;
    Decoder() : context(de265_new_decoder())
    {
        if (!context)
            throw std::bad_alloc();
    }
    ~Decoder() { de265_free_decoder(context); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// libde265's own planes, cleared: what its threads leave undecoded after an
// error, which they do not report, stays zero (see undecoded()).
int clearedBuffer(de265_decoder_context* ctx, de265_image_spec* shape, de265_image* img, void* userdata)
{
    const de265_image_allocation* own = de265_get_default_image_allocation_functions();
    if (!own->get_buffer(ctx, shape, img, userdata))
        return 0;
    const bool mono = shape->format == de265_image_format_mono8;
    const int chromaRows = shape->format == de265_image_format_YUV420P8 ? (shape->height + 1) / 2 : shape->height;
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        int stride = 0;
        auto* plane = const_cast<std::uint8_t*>(de265_get_image_plane(img, c, &stride));
        if (plane && stride > 0)
            std::memset(plane, 0, std::size_t(stride) * std::size_t(c == 0 ? shape->height : chromaRows));
    }
    return 1;
}

void releaseBuffer(de265_decoder_context* ctx, de265_image* img, void* userdata)
{
    de265_get_default_image_allocation_functions()->release_buffer(ctx, img, userdata);
}

de265_image_allocation clearedAllocation{clearedBuffer, releaseBuffer};

int nalType(const std::uint8_t* nal) { return nal[0] >> 1 & 0x3f; }

// Hands libde265 the parameter sets and the item's NAL units, each checked
// first: a parameter set in the data must say what the configuration says,
// and one picture is all an item holds.
void push(Decoder& d, const heif::Coded& c, const std::vector<std::uint8_t>& data)
{
    for (const std::vector<std::uint8_t>& nal : c.parameterSets)
        if (de265_push_NAL(d.context, nal.data(), int(nal.size()), 0, nullptr) != DE265_OK)
            throw std::bad_alloc();
    int pictures = 0;
    for (std::size_t at = 0; at < data.size();) {
        if (data.size() - at < std::size_t(c.nalLengthBytes))
            damagedData();
        std::size_t length = 0;
        for (int i = 0; i < c.nalLengthBytes; ++i)
            length = length << 8 | data[at++];
        if (length < 3 || length > data.size() - at)
            damagedData();
        const std::uint8_t* nal = data.data() + at;
        const int type = nalType(nal);
        if (type == 33) {
            const heif::Sps s = heif::parseSps(nal, length);
            if (s.width != c.sps.width || s.height != c.sps.height || s.chroma != c.sps.chroma || s.bits != c.sps.bits)
                throw DecodeError{"the picture's coded size differs from its stated size"};
        } else if (type < 32 && (nal[2] & 0x80) && ++pictures > 1) {
            throw DecodeError{"more than one picture in an image"};
        }
        if (de265_push_NAL(d.context, nal, int(length), 0, nullptr) != DE265_OK)
            throw std::bad_alloc();
        at += length;
    }
    if (pictures == 0)
        damagedData();
}

// Whether a band of rows ends in samples libde265 never wrote: an error in
// one of its threads ends that row of blocks early and is told nowhere else.
// Every band's last 8 columns are looked at (a block is 16 rows at least);
// a decoded picture holds no 8 x 8 of zero luma and chroma, a green
// beyond any colour an RGB picture codes to.
bool undecoded(const de265_image* img)
{
    const bool mono = de265_get_chroma_format(img) == de265_chroma_mono;
    const int w = de265_get_image_width(img, 0), h = de265_get_image_height(img, 0);
    const int bytes = de265_get_bits_per_pixel(img, 0) > 8 ? 2 : 1;
    for (int y0 = 0; y0 < h; y0 += 8) {
        bool zero = true;
        for (int c = 0; c < (mono ? 1 : 3) && zero; ++c) {
            int stride = 0;
            const std::uint8_t* plane = de265_get_image_plane(img, c, &stride);
            const int cw = de265_get_image_width(img, c), ch = de265_get_image_height(img, c);
            const int x0 = std::max(0, cw - (c == 0 ? 8 : 8 * cw / w)), y = std::min(ch - 1, y0 * ch / h);
            for (int row = y; row < std::min(ch, y + (c == 0 ? 8 : std::max(1, 8 * ch / h))) && zero; ++row)
                for (int x = x0 * bytes; x < cw * bytes; ++x)
                    if (plane[std::size_t(row) * std::size_t(stride) + std::size_t(x)] != 0) {
                        zero = false;
                        break;
                    }
        }
        if (zero)
            return true;
    }
    return false;
}

// Decodes one coded picture, on `threads` threads of libde265's own beside
// the caller's where the stream lets it share the work out, and checks it is
// the picture its boxes say.
std::unique_ptr<Decoder> decode(const ByteSource& src, const heif::File& file, const heif::Coded& c, int threads,
                                const Cancel& cancel)
{
    auto d = std::make_unique<Decoder>();
    // A picture with errors is not put out: it is refused, never shown in part.
    de265_set_parameter_bool(d->context, DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, 1);
    de265_set_parameter_bool(d->context, DE265_DECODER_PARAM_BOOL_SEI_CHECK_HASH, 0);
    de265_set_image_allocation_functions(d->context, &clearedAllocation, nullptr);
    if (threads > 0 && de265_start_worker_threads(d->context, threads) != DE265_OK)
        throw std::bad_alloc();
    cancel.check();
    push(*d, c, heif::itemData(src, file, c));
    if (de265_flush_data(d->context) != DE265_OK)
        throw std::bad_alloc();
    for (int more = 1; more;) {
        cancel.check();
        const de265_error e = de265_decode(d->context, &more);
        if (e == DE265_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        if (!de265_isOK(e) && e != DE265_ERROR_WAITING_FOR_INPUT_DATA)
            damagedData();
        // Done once the picture is out, which libde265 holds until it is taken.
        if (e == DE265_ERROR_WAITING_FOR_INPUT_DATA || de265_peek_next_picture(d->context))
            break;
    }
    // Every warning but those about the threads it could not use is damage.
    for (de265_error w; (w = de265_get_warning(d->context)) != DE265_OK;)
        if (w != DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING
            && w != DE265_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM)
            damagedData();
    d->image = de265_get_next_picture(d->context);
    const de265_image* img = d->image;
    if (!img || undecoded(img))
        damagedData();
    const int chroma = int(de265_get_chroma_format(img));
    if (de265_get_image_width(img, 0) != c.width || de265_get_image_height(img, 0) != c.height || chroma != c.sps.chroma
        || de265_get_bits_per_pixel(img, 0) != c.sps.bits
        || (chroma != 0 && de265_get_bits_per_pixel(img, 1) != c.sps.bits))
        throw DecodeError{"a decoded picture differs from what its boxes say"};
    return d;
}

// ---- samples to pixels ----

// One plane of a decoded picture.
struct Plane {
    const std::uint8_t* data = nullptr;
    int stride = 0;
    int width = 0, height = 0;
    bool wide = false;
    int sample(int x, int y) const
    {
        const std::uint8_t* row = data + std::size_t(y) * std::size_t(stride);
        return wide ? reinterpret_cast<const std::uint16_t*>(row)[x] : row[x];
    }
};

Plane planeOf(const de265_image* img, int channel)
{
    Plane p;
    p.data = de265_get_image_plane(img, channel, &p.stride);
    p.width = de265_get_image_width(img, channel);
    p.height = de265_get_image_height(img, channel);
    p.wide = de265_get_bits_per_pixel(img, channel) > 8;
    if (!p.data || p.stride < p.width * (p.wide ? 2 : 1))
        damagedData();
    return p;
}

// The matrix and range as tables from each sample value to its share of red,
// green and blue, in 8-bit levels at 16 fractional bits.
struct Tables {
    int max = 255;
    std::vector<std::int32_t> y, rCr, gCb, gCr, bCb, alpha;
    bool identity = false, grey = false;
};

void weights(int matrix, double& kr, double& kb)
{
    switch (matrix) {
    case 1: kr = 0.2126, kb = 0.0722; break;
    case 4: kr = 0.30, kb = 0.11; break;
    case 7: kr = 0.212, kb = 0.087; break;
    case 9:
    case 10: kr = 0.2627, kb = 0.0593; break;
    default: kr = 0.299, kb = 0.114; break;  // BT.601, and what is unspecified
    }
}

Tables tablesOf(int bits, const heif::Colour& colour, bool grey)
{
    Tables t;
    t.max = (1 << bits) - 1;
    t.grey = grey;
    t.identity = colour.matrix == 0;
    const double scale = 255.0 / t.max * 65536.0, unit = double(1 << (bits - 8));
    double kr = 0, kb = 0;
    weights(colour.matrix, kr, kb);
    const double kg = 1 - kr - kb;
    const std::size_t n = std::size_t(t.max) + 1;
    for (auto* v : {&t.y, &t.rCr, &t.gCb, &t.gCr, &t.bCb, &t.alpha})
        v->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = double(i);
        double y = s, c = s - double(1 << (bits - 1));
        if (!colour.fullRange) {
            y = (s - 16 * unit) * 255.0 / 219.0 * (double(t.max) / (255 * unit));
            c = c * 255.0 / 224.0 * (double(t.max) / (255 * unit));
        }
        t.y[i] = std::int32_t(std::lround(y * scale));
        t.rCr[i] = std::int32_t(std::lround(2 * (1 - kr) * c * scale));
        t.bCb[i] = std::int32_t(std::lround(2 * (1 - kb) * c * scale));
        t.gCb[i] = std::int32_t(std::lround(-2 * kb * (1 - kb) / kg * c * scale));
        t.gCr[i] = std::int32_t(std::lround(-2 * kr * (1 - kr) / kg * c * scale));
        t.alpha[i] = std::int32_t(std::lround(s * 255.0 / t.max));
    }
    return t;
}

std::uint32_t level(std::int32_t v) { return std::uint32_t(std::clamp((v + 32768) >> 16, 0, 255)); }

// A decoded picture (and its alpha) as rows of premultiplied ARGB.
struct Converter {
    const Tables& colour;
    const Tables* alphaTables;
    bool premultiplied;
    Plane y, cb, cr, a;
    int shiftX = 1, shiftY = 1;
    int alphaX = 0, alphaY = 0;  // where this picture lies in its alpha's

    Converter(const Tables& t, const de265_image* img, const Tables* at, const de265_image* alpha, bool prem,
              int usedWidth, int usedHeight, int ax = 0, int ay = 0)
        : colour(t), alphaTables(at), premultiplied(prem), alphaX(ax), alphaY(ay)
    {
        y = planeOf(img, 0);
        if (!t.grey) {
            cb = planeOf(img, 1);
            cr = planeOf(img, 2);
            shiftX = cb.width < y.width ? 1 : 0;
            shiftY = cb.height < y.height ? 1 : 0;
            if (((y.width + shiftX) >> shiftX) > cb.width || ((y.height + shiftY) >> shiftY) > cb.height
                || cr.width != cb.width || cr.height != cb.height)
                damagedData();
        }
        if (usedWidth > y.width || usedHeight > y.height)
            damagedData();
        if (alpha) {
            a = planeOf(alpha, 0);
            if (a.width < alphaX + usedWidth || a.height < alphaY + usedHeight)
                damagedData();
        }
    }

    int clampIn(int v, const Tables& t) const { return std::min(v, t.max); }

    // `count` pixels of row `row` from column `x0`.
    void convert(int row, int x0, int count, std::uint32_t* out) const
    {
        const Tables& t = colour;
        for (int i = 0; i < count; ++i) {
            const int x = x0 + i;
            const int lv = clampIn(y.sample(x, row), t);
            std::uint32_t r, g, b;
            if (t.grey) {
                r = g = b = level(t.y[std::size_t(lv)]);
            } else {
                const int u = clampIn(cb.sample(x >> shiftX, row >> shiftY), t);
                const int v = clampIn(cr.sample(x >> shiftX, row >> shiftY), t);
                if (t.identity) {
                    g = level(t.y[std::size_t(lv)]), b = level(t.y[std::size_t(u)]), r = level(t.y[std::size_t(v)]);
                } else {
                    const std::int32_t base = t.y[std::size_t(lv)];
                    r = level(base + t.rCr[std::size_t(v)]);
                    g = level(base + t.gCb[std::size_t(u)] + t.gCr[std::size_t(v)]);
                    b = level(base + t.bCb[std::size_t(u)]);
                }
            }
            std::uint32_t alpha = 255;
            if (alphaTables) {
                alpha = std::uint32_t(
                    alphaTables->alpha[std::size_t(clampIn(a.sample(alphaX + x, alphaY + row), *alphaTables))]);
                if (premultiplied) {
                    r = std::min(r, alpha), g = std::min(g, alpha), b = std::min(b, alpha);
                } else {
                    r = (r * alpha + 127) / 255, g = (g * alpha + 127) / 255, b = (b * alpha + 127) / 255;
                }
            }
            out[i] = alpha << 24 | r << 16 | g << 8 | b;
        }
    }
};

// The colour's matrix and range: the `colr` box's, else what the stream's own
// video parameters say, as libheif takes them.
heif::Colour colourOf(const heif::File& f, const de265_image* img)
{
    if (f.hasColour)
        return f.colour;
    heif::Colour c;
    c.matrix = de265_get_image_matrix_coefficients(img);
    c.fullRange = de265_get_image_full_range_flag(img);
    return c;
}

// Threads libde265 may decode a single picture on, beside the drawing worker.
// They are its own, not the program's workers, so the workers' share for
// ahead work cannot count them: a draw ahead decodes on its worker alone.
int decoderThreads() { return runningAhead() ? 0 : std::clamp(usableCores() - 1, 1, 8); }

// ---- a single picture ----

constexpr int bandRows = 16;

void drawSingle(const ByteSource& src, const heif::File& f, DrawTarget& to)
{
    const Cancel& cancel = to.cancel();
    if (f.alpha && f.alpha->tiles.size() > 1)
        throw DecodeError{"a HEIF feature this program does not read"};  // a grid of alpha beside one picture
    const auto colour = decode(src, f, f.primary.tiles.front(), decoderThreads(), cancel);
    std::unique_ptr<Decoder> alpha;
    if (f.alpha)
        alpha = decode(src, f, f.alpha->tiles.front(), decoderThreads(), cancel);
    const Tables t = tablesOf(f.primary.tiles.front().sps.bits, colourOf(f, colour->image),
                              f.primary.tiles.front().sps.chroma == 0);
    const Tables at = f.alpha ? tablesOf(f.alpha->tiles.front().sps.bits, {0, true}, true) : Tables{};
    const Converter conv(t, colour->image, f.alpha ? &at : nullptr, alpha ? alpha->image : nullptr, f.premultiplied,
                         f.primary.width, f.primary.height);
    const int w = f.primary.width, h = f.primary.height;
    BoxScaler& scaler = to.feed(w, h);
    std::vector<std::uint32_t> row(std::size_t(w) * bandRows);
    for (int y = 0; y < h; y += bandRows) {
        const int rows = std::min(bandRows, h - y);
        for (int i = 0; i < rows; ++i)
            conv.convert(y + i, 0, w, row.data() + std::size_t(i) * std::size_t(w));
        for (int i = 0; i < rows; ++i)
            scaler.addRow(y + i, row.data() + std::size_t(i) * std::size_t(w), 0, w);
    }
}

// ---- a grid, a row of tiles at a time ----

void drawGrid(const ByteSource& src, const heif::File& f, DrawTarget& to)
{
    const heif::Image& img = f.primary;
    const Cancel& cancel = to.cancel();
    const int w = img.width, h = img.height, tw = img.tileWidth(), th = img.tileHeight();
    const int columns = img.columns;
    const bool withAlpha = f.alpha.has_value();
    // The alpha: a grid of the colour's tiles, each decoded beside its own,
    // or one picture, decoded whole first.
    const bool alphaGrid = withAlpha && f.alpha->grid;
    if (alphaGrid
        && (f.alpha->columns != columns || f.alpha->rows != img.rows || f.alpha->tileWidth() != tw
            || f.alpha->tileHeight() != th))
        throw DecodeError{"a HEIF feature this program does not read"};
    std::unique_ptr<Decoder> wholeAlpha;
    if (withAlpha && !alphaGrid)
        wholeAlpha = decode(src, f, f.alpha->tiles.front(), decoderThreads(), cancel);
    const Tables at = withAlpha ? tablesOf(f.alpha->tiles.front().sps.bits, {0, true}, true) : Tables{};
    BoxScaler& scaler = to.feed(w, h);
    // Tiles side by side on the workers; libde265's threads for the few
    // large tiles of a narrow grid (a one-tile grid, as heif-enc writes a
    // small picture).
    const int threads = columns >= decoderThreads() ? 0 : std::max(0, decoderThreads() / columns - 1);
    // Each tile's rows converted where it was decoded, its decoder gone
    // before the next: the drawing worker only hands them to the scaler.
    std::vector<std::vector<std::uint32_t>> argb(static_cast<std::size_t>(columns));
    for (int r = 0; r < img.rows; ++r) {
        cancel.check();
        const int rows = std::min(th, h - r * th);
        shareOut("lumora-heif", columns, std::min({columns, usableCores(), maxTileTasks}), [&](int c, int) {
            const heif::Coded& tile = img.tiles[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
            const auto colour = decode(src, f, tile, threads, cancel);
            std::unique_ptr<Decoder> alpha;
            if (alphaGrid)
                alpha = decode(src, f, f.alpha->tiles[std::size_t(r) * std::size_t(columns) + std::size_t(c)], threads,
                               cancel);
            const Tables t = tablesOf(tile.sps.bits, colourOf(f, colour->image), tile.sps.chroma == 0);
            const de265_image* a = alpha ? alpha->image : wholeAlpha ? wholeAlpha->image : nullptr;
            const int count = std::min(tw, w - c * tw);
            const Converter conv(t, colour->image, withAlpha ? &at : nullptr, a, f.premultiplied, count, rows,
                                 alphaGrid ? 0 : c * tw, alphaGrid ? 0 : r * th);
            std::vector<std::uint32_t>& out = argb[std::size_t(c)];
            out.resize(std::size_t(count) * std::size_t(rows));
            for (int y = 0; y < rows; ++y) {
                cancel.check();
                conv.convert(y, 0, count, out.data() + std::size_t(y) * std::size_t(count));
            }
        });
        for (int y = 0; y < rows; ++y)
            for (int c = 0; c < columns; ++c) {
                const int count = std::min(tw, w - c * tw);
                scaler.addRow(r * th + y, argb[std::size_t(c)].data() + std::size_t(y) * std::size_t(count), c * tw,
                              count);
            }
    }
}

}

bool isHeif(const QByteArray& head) { return hasBrand(head, isBrand); }

HeifInfo readHeifInfo(const ByteSource& src) { return infoOf(heif::readFile(src)); }

void decodeHeif(const ByteSource& src, DrawTarget& to)
{
    const heif::File f = heif::readFile(src);
    infoOf(f);
    to.cancel().check();
    if (f.primary.grid)
        drawGrid(src, f, to);
    else
        drawSingle(src, f, to);
}

// Drawn as stored: the loader turns it upright by the header's turn.
const FormatRow heifFormat{"heif", isHeif,
                           [](const ByteSource& src) {
                               const HeifInfo heif = readHeifInfo(src);
                               return turnedHeader(heif.width, heif.height, heif.turn);
                           },
                           [](const ByteSource& src, const PictureHeader&, DrawTarget& to) { decodeHeif(src, to); }};

}
