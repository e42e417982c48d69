// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/png.h"

#include "formats.h"
#include "handoff.h"
#include "imaging/picture.h"
#include "pixels.h"
#include "pngdata.h"
#include "pngstream.h"
#include "imaging/workers.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace imaging {

namespace {

constexpr int piecePixels = 2048;  // turned into ARGB at a time
// A picture this large is decoded on a thread of its own, in batches of rows
// of about this many bytes, while the rows before are converted and scaled;
// unless its rows are longer than this, which no photograph's are.
constexpr std::int64_t alongsidePixels = 1'000'000;
constexpr size_t batchBytes = size_t(32) << 10, maxAlongsideRowBytes = size_t(1) << 20;
constexpr size_t batches = 4;

static_assert(std::int64_t(maxPngSide) * 8 <= std::int64_t(8) << 20, "a row of 16-bit RGBA stays within 8 MB");

// Adam7: the first column of each pass's pixels, and the step between them.
constexpr int passX0[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int passDx[7] = {8, 8, 4, 4, 2, 2, 1};

using pixels::opaque;
using pixels::times16;
using pixels::times8;
using pixels::to8;

constexpr std::uint32_t argb8(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    // Most pixels of most pictures are opaque or clear: those cost no multiplication.
    if (a == 255)
        return opaque(r, g, b);
    if (a == 0)
        return 0;
    return a << 24 | times8(r, a) << 16 | times8(g, a) << 8 | times8(b, a);
}
constexpr std::uint32_t argb16(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return to8(a) << 24 | to8(times16(r, a)) << 16 | to8(times16(g, a)) << 8 | to8(times16(b, a));
}

static_assert(maxPngChunkBytes == size_t(8) << 20 && maxPngSide == 1000000, "the messages below name the caps");

const char* reasonOf(int error)
{
    switch (error) {
    case SPNG_IO_EOF:
    case SPNG_EOF: return "the file ends too soon";
    case SPNG_EIDAT_TOO_SHORT: return "the picture data stops short";
    case SPNG_ESIGNATURE: return "not a PNG";
    case SPNG_EWIDTH:
    case SPNG_EUSER_WIDTH: return "the width is 0 or over 1000000 pixels";
    case SPNG_EHEIGHT:
    case SPNG_EUSER_HEIGHT: return "the height is 0 or over 1000000 pixels";
    case SPNG_EBIT_DEPTH:
    case SPNG_ECOLOR_TYPE: return "a kind of pixel that PNG does not have";
    case SPNG_EIHDR_SIZE:
    case SPNG_ENOIHDR:
    case SPNG_ECOMPRESSION_METHOD:
    case SPNG_EFILTER_METHOD:
    case SPNG_EINTERLACE_METHOD: return "a damaged header";
    case SPNG_ECHUNK_CRC: return "a damaged chunk: its checksum does not match";
    case SPNG_ECHUNK_UNKNOWN_CRITICAL: return "a chunk the picture needs that this program does not know";
    case SPNG_ENOPLTE: return "a palette picture without its palette";
    case SPNG_ECHUNK_LIMITS: return "a chunk larger than this program keeps (8 MB)";
    case SPNG_EZLIB:
    case SPNG_EIDAT_STREAM:
    case SPNG_EFILTER: return "the picture data is damaged";
    default: return "a damaged chunk";
    }
}

// The library reads the file through this. No exception may cross its
// frames: a failed read, or a draw no longer wanted, is kept here and told to
// the library as an I/O error, which ends its work at once.
struct Input {
    Input(PngStream& s, Cancel c, std::vector<std::uint8_t> p) : cancel(c), stream(s), prefix(std::move(p)) {}
    const Cancel cancel;
    PngStream& stream;
    std::vector<std::uint8_t> prefix;  // shown before the stream's bytes
    size_t prefixShown = 0;
    std::string failure;
    bool cancelled = false;
};

int readInput(spng_ctx*, void* user, void* into, size_t length)
{
    Input& in = *static_cast<Input*>(user);
    try {
        in.cancel.check();
        auto* to = static_cast<std::uint8_t*>(into);
        const size_t k = std::min(length, in.prefix.size() - in.prefixShown);
        std::copy_n(in.prefix.data() + in.prefixShown, k, to);
        in.prefixShown += k;
        if (in.stream.read(to + k, length - k) < length - k)
            return SPNG_IO_EOF;
    } catch (const Cancelled&) {
        in.cancelled = true;
        return SPNG_IO_ERROR;
    } catch (const DecodeError& e) {
        in.failure = e.why;
        return SPNG_IO_ERROR;
    } catch (...) {
        in.failure = "the file cannot be read";
        return SPNG_IO_ERROR;
    }
    return 0;
}

struct FreeContext {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// One PNG file as the library reads it, within the limits.
class PngFile {
public:
    PngFile(const ByteSource& src, Cancel cancel) : PngFile(std::make_unique<PngStream>(src, cancel), cancel, {}) {}
    // The rest of a stream another file has read on, `prefix` shown first.
    PngFile(PngStream& stream, Cancel cancel, std::vector<std::uint8_t> prefix)
        : in_(stream, cancel, std::move(prefix)), ctx_(spng_ctx_new(0))
    {
        init();
    }
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    spng_ctx* ctx() const { return ctx_.get(); }
    PngStream& stream() const { return in_.stream; }

    void check(int error) const
    {
        if (error)
            fail(error);
    }
    [[noreturn]] void fail(int error) const
    {
        if (in_.cancelled)
            throw Cancelled();
        if (!in_.failure.empty())
            throw DecodeError{in_.failure};
        if (error == SPNG_EMEM)
            throw std::bad_alloc();
        throw DecodeError{reasonOf(error)};
    }

    PngInfo header()
    {
        spng_ihdr h{};
        check(spng_get_ihdr(ctx(), &h));
        const PngInfo info{int(h.width), int(h.height), h.bit_depth, h.color_type, h.interlace_method != 0};
        if (std::int64_t(info.width) * info.height > maxPicturePixels)
            throw DecodeError{"dimensions too large"};
        // Up to the picture data, as Qt's reader reads a header: a wrong
        // checksum there, a missing palette or an unknown chunk the picture
        // needs is a file that cannot be shown.
        check(spng_decode_chunks(ctx()));
        return info;
    }

private:
    PngFile(std::unique_ptr<PngStream> own, Cancel cancel, std::vector<std::uint8_t> prefix)
        : own_(std::move(own)), in_(*own_, cancel, std::move(prefix)), ctx_(spng_ctx_new(0))
    {
        init();
    }
    void init()
    {
        if (!ctx_)
            throw std::bad_alloc();
        check(spng_set_image_limits(ctx_.get(), std::uint32_t(maxPngSide), std::uint32_t(maxPngSide)));
        check(spng_set_chunk_limits(ctx_.get(), maxPngChunkBytes, maxPngChunkBytes));
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
        // A fuzzer cannot make checksums match; past them it reaches the rest.
        check(spng_set_crc_action(ctx_.get(), SPNG_CRC_USE, SPNG_CRC_USE));
#endif
        check(spng_set_png_stream(ctx_.get(), readInput, &in_));
    }

    std::unique_ptr<PngStream> own_;  // unless the stream is another file's
    Input in_;
    std::unique_ptr<spng_ctx, FreeContext> ctx_;
};

// Samples a pixel by the header's colour type: a palette index is one.
int channelsOf(const PngInfo& info)
{
    return info.colourType == 2 ? 3 : info.colourType == 4 ? 2 : info.colourType == 6 ? 4 : 1;
}

// Turns rows of samples as the file stores them into what the scaler takes.
class PngRows {
public:
    PngRows(const PngFile& file, const PngInfo& info, BoxScaler& scaler) : info_(info), scaler_(scaler)
    {
        channels_ = channelsOf(info);
        rowBytes_ = (size_t(info.width) * size_t(channels_) * size_t(info.depth) + 7) / 8;
        spng_trns trns{};
        const int t = spng_get_trns(file.ctx(), &trns);
        if (t != 0 && t != SPNG_ECHUNKAVAIL)
            file.fail(t);
        key_ = {trns.red, trns.green, trns.blue, trns.gray};
        // The library keeps a key colour as stored; Qt's reader passes over
        // one with a sample past the picture's depth.
        const std::uint32_t top = info.depth == 16 ? 0xffff : (1u << info.depth) - 1;
        bool inRange = true;
        if (info.colourType == 0)
            inRange = key_[3] <= top;
        else if (info.colourType == 2)
            inRange = std::max({key_[0], key_[1], key_[2]}) <= top;
        keyed_ = t == 0 && inRange;
        if (info.colourType == 3 || (info.colourType == 0 && info.depth <= 8))
            makeTable(file, trns);
        pixels_.resize(size_t(std::min(info.width, piecePixels)));
    }

    size_t bytes() const { return rowBytes_; }
    // What PNG's filters take for a pixel: whole bytes, at least one.
    int pixelBytes() const { return std::max(1, channels_ * info_.depth / 8); }
    // Samples enough for a row, in 16-bit words for 16-bit samples' sake; or
    // for a row as stored, its filter type before it.
    size_t words() const { return rowBytes_ / 2 + 1; }

    // A decoded row: pass `pass` (0 when not interlaced), picture row y.
    void add(int pass, int y, const std::uint16_t* row)
    {
        const int x0 = info_.interlaced ? passX0[pass] : 0, step = info_.interlaced ? passDx[pass] : 1;
        const int count = (info_.width - x0 + step - 1) / step;
        if (step == 1 && fastRgb()) {
            scaler_.addRgbRow(y, reinterpret_cast<const std::uint8_t*>(row));
            return;
        }
        for (int done = 0; done < count; done += piecePixels) {
            const int n = std::min(piecePixels, count - done);
            convert(row, done, n, pixels_.data());
            if (step == 1)
                scaler_.addRow(y, pixels_.data(), done, n);
            else
                scaler_.addSpacedRow(y, pixels_.data(), x0 + done * step, step, n);
        }
    }

private:
    // Opaque 8-bit RGB, which the scaler takes as it is.
    bool fastRgb() const { return info_.colourType == 2 && info_.depth == 8 && !keyed_; }

    // Palette indexes, or grey of up to 8 bits, to premultiplied ARGB.
    void makeTable(const PngFile& file, const spng_trns& trns)
    {
        if (info_.colourType == 0) {
            const std::uint32_t top = (1u << info_.depth) - 1;
            for (std::uint32_t v = 0; v <= top; ++v)
                table_[v] = opaque(v * 255 / top, v * 255 / top, v * 255 / top);
            if (keyed_)
                table_[trns.gray] = 0;
            return;
        }
        spng_plte plte{};
        file.check(spng_get_plte(file.ctx(), &plte));
        for (std::uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
            const spng_plte_entry& e = plte.entries[i];
            const std::uint32_t a = keyed_ && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
            table_[i] = argb8(e.red, e.green, e.blue, a);
        }
        // Qt's reader shows an index past the palette in the first entry's colour.
        for (std::uint32_t i = plte.n_entries; i < 256; ++i)
            table_[i] = table_[0];
    }

    void convert(const std::uint16_t* row, int first, int n, std::uint32_t* out) const
    {
        const auto* b = reinterpret_cast<const std::uint8_t*>(row);
        const std::uint16_t* w = row;
        const size_t at = size_t(first) * size_t(channels_);
        switch (info_.colourType * 100 + info_.depth) {
        case 2 * 100 + 8:
            for (int i = 0; i < n; ++i) {
                const std::uint8_t* p = b + at + size_t(i) * 3;
                out[i] = keyed_ && p[0] == key_[0] && p[1] == key_[1] && p[2] == key_[2] ? 0 : opaque(p[0], p[1], p[2]);
            }
            return;
        case 2 * 100 + 16:
            for (int i = 0; i < n; ++i) {
                const std::uint16_t* p = w + at + size_t(i) * 3;
                out[i] = keyed_ && p[0] == key_[0] && p[1] == key_[1] && p[2] == key_[2]
                    ? 0
                    : opaque(to8(p[0]), to8(p[1]), to8(p[2]));
            }
            return;
        case 6 * 100 + 8:
            for (int i = 0; i < n; ++i) {
                const std::uint8_t* p = b + at + size_t(i) * 4;
                out[i] = argb8(p[0], p[1], p[2], p[3]);
            }
            return;
        case 6 * 100 + 16:
            for (int i = 0; i < n; ++i) {
                const std::uint16_t* p = w + at + size_t(i) * 4;
                out[i] = argb16(p[0], p[1], p[2], p[3]);
            }
            return;
        case 4 * 100 + 8:
            for (int i = 0; i < n; ++i) {
                const std::uint8_t* p = b + at + size_t(i) * 2;
                out[i] = argb8(p[0], p[0], p[0], p[1]);
            }
            return;
        case 4 * 100 + 16:
            for (int i = 0; i < n; ++i) {
                const std::uint16_t* p = w + at + size_t(i) * 2;
                out[i] = argb16(p[0], p[0], p[0], p[1]);
            }
            return;
        case 0 * 100 + 16:
            for (int i = 0; i < n; ++i) {
                const std::uint32_t v = w[at + size_t(i)];
                out[i] = keyed_ && v == key_[3] ? 0 : opaque(to8(v), to8(v), to8(v));
            }
            return;
        default: indexes(b, first, n, out); return;
        }
    }

    // Samples of 1, 2, 4 or 8 bits, the first in the high bits of a byte.
    void indexes(const std::uint8_t* b, int first, int n, std::uint32_t* out) const
    {
        const int d = info_.depth;
        if (d == 8) {
            for (int i = 0; i < n; ++i)
                out[i] = table_[b[size_t(first) + size_t(i)]];
            return;
        }
        const std::uint32_t mask = (1u << d) - 1;
        for (int i = 0; i < n; ++i) {
            const size_t bit = (size_t(first) + size_t(i)) * size_t(d);
            out[i] = table_[b[bit >> 3] >> (8 - d - int(bit & 7)) & mask];
        }
    }

    const PngInfo& info_;
    BoxScaler& scaler_;
    int channels_ = 1;
    size_t rowBytes_ = 0;
    std::vector<std::uint32_t> pixels_;
    std::array<std::uint32_t, 256> table_{};
    bool keyed_ = false;                  // a tRNS chunk
    std::array<std::uint32_t, 4> key_{};  // its red, green, blue and grey
};

}

PngInfo readPngInfo(const ByteSource& src)
{
    PngFile file(src, Cancel());
    return file.header();
}

namespace {

// Where a decoded row goes: its pass (0 when not interlaced) and picture row.
struct RowAt {
    int pass = 0, y = 0;
};

// Decodes the next row into `into` (16-bit samples in the machine's order);
// true when it was the last.
bool decodeRow(const PngFile& file, const PngRows& rows, std::uint16_t* into, RowAt& where)
{
    spng_row_info info{};
    file.check(spng_get_row_info(file.ctx(), &info));
    const int e = spng_decode_scanline(file.ctx(), into, rows.bytes());
    if (e != 0 && e != SPNG_EOI)
        file.fail(e);
    where = {int(info.pass), int(info.row_num)};
    return e == SPNG_EOI;
}

// Each row as the libspng decoded it goes to the converter.
struct AddRow {
    PngRows& rows;
    void operator()(const std::uint16_t* samples, RowAt where) const { rows.add(where.pass, where.y, samples); }
};

// Our own rows, inflated as stored, then unfiltered by the taker: the two
// halves of the work on two threads.
class OwnRows {
public:
    OwnRows(PngData& data, int height) : data_(data), height_(height) {}
    bool operator()(std::uint16_t* into, RowAt& where)
    {
        data_.next(reinterpret_cast<std::uint8_t*>(into));
        where = {0, y_++};
        return y_ == height_;
    }

private:
    PngData& data_;
    const int height_;
    int y_ = 0;
};

class AddOwnRow {
public:
    AddOwnRow(const PngInfo& info, PngRows& rows)
        : rows_(rows), unfilter_(rows.bytes(), rows.pixelBytes()), wide_(info.depth == 16 ? rows.words() : 0)
    {
    }
    void operator()(const std::uint16_t* stored, RowAt where)
    {
        const std::uint8_t* row = unfilter_(reinterpret_cast<const std::uint8_t*>(stored));
        if (wide_.empty()) {
            rows_.add(0, where.y, reinterpret_cast<const std::uint16_t*>(row));
            return;
        }
        // 16-bit samples are stored most significant byte first.
        for (size_t i = 0; i < rows_.bytes() / 2; ++i)
            wide_[i] = std::uint16_t(row[2 * i] << 8 | row[2 * i + 1]);
        rows_.add(0, where.y, wide_.data());
    }

private:
    PngRows& rows_;
    Unfilter unfilter_;
    std::vector<std::uint16_t> wide_;
};

// Past the last row of a batch, for the unfilter's reads.
constexpr size_t slackWords = Unfilter::slack / 2;

template <typename Next, typename Take>
void decodeHere(Next& next, Take& take, const PngRows& rows)
{
    std::vector<std::uint16_t> row(rows.words() + slackWords);
    RowAt where;
    for (bool last = false; !last;) {
        last = next(row.data(), where);
        take(row.data(), where);
    }
}

// Rows decoded on the helper thread, with where each goes.
struct Batch {
    std::vector<std::uint16_t> samples;  // rows of PngRows::words() samples each
    std::vector<RowAt> rows;
};

// The helper's side: batches of rows until the last, or until the taker
// stops; a failure goes to the taker.
template <typename Next>
void decodeInto(Next& next, const PngRows& rows, Handoff<Batch>& handoff, size_t perBatch) noexcept
{
    try {
        for (bool last = false; !last;) {
            Batch* b = handoff.empty();
            if (!b)
                break;
            b->rows.clear();
            while (!last && b->rows.size() < perBatch) {
                RowAt where;
                last = next(b->samples.data() + b->rows.size() * rows.words(), where);
                b->rows.push_back(where);
            }
            handoff.filled(b);
        }
        handoff.finish();
    } catch (...) {
        handoff.finish(std::current_exception());
    }
}

// Rows decoded on a helper thread while this one converts and scales the
// batch before: the box filter's work hides behind the inflating. False
// where no thread could be had, with nothing decoded.
template <typename Next, typename Take>
bool decodeAlongside(Next& next, Take& take, const PngRows& rows)
{
    const size_t perBatch = std::max<size_t>(1, batchBytes / rows.bytes());
    std::vector<Batch> items(batches);
    for (Batch& b : items) {
        b.samples.resize(rows.words() * perBatch + slackWords);
        b.rows.reserve(perBatch);
    }
    Handoff<Batch> handoff(1, std::move(items));
    Crew crew;
    // However the taking ends, the helper is told to stop before the crew waits for it.
    struct Stop {
        Handoff<Batch>& handoff;
        ~Stop() { handoff.stop(); }
    } stop{handoff};
    if (!crew.start("lumora-inflate", [&] { decodeInto(next, rows, handoff, perBatch); }))
        return false;
    while (Batch* b = handoff.next()) {
        for (size_t i = 0; i < b->rows.size(); ++i)
            take(b->samples.data() + i * rows.words(), b->rows[i]);
        handoff.taken(b);
    }
    return true;
}

template <typename Next, typename Take>
void decodeRows(Next& next, Take& take, const PngInfo& info, const PngRows& rows)
{
    const bool large
        = std::int64_t(info.width) * info.height >= alongsidePixels && rows.bytes() <= maxAlongsideRowBytes;
    if (!large || !decodeAlongside(next, take, rows))
        decodeHere(next, take, rows);
}

void appendChunk(std::vector<std::uint8_t>& to, const char* type, const std::vector<std::uint8_t>& data)
{
    const auto be = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            to.push_back(std::uint8_t(v >> shift));
    };
    be(std::uint32_t(data.size()));
    const size_t from = to.size();
    to.insert(to.end(), type, type + 4);
    to.insert(to.end(), data.begin(), data.end());
    be(std::uint32_t(crc32(0, to.data() + from, uInt(to.size() - from))));
}

// What comes after the picture data, read by the library as it reads it
// after its own decoding: it is shown a one-pixel picture of the same kind in
// place of the file's start, then the file's chunks from here to its end.
void readRest(PngStream& stream, const PngInfo& info, Cancel cancel)
{
    std::vector<std::uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    appendChunk(head, "IHDR",
                {0, 0, 0, 1, 0, 0, 0, 1, std::uint8_t(info.depth), std::uint8_t(info.colourType), 0, 0, 0});
    if (info.colourType == 3)
        appendChunk(head, "PLTE", {0, 0, 0});
    // One row of zeros, its filter byte among them, in a stored block.
    const std::uint8_t row = std::uint8_t(1 + (channelsOf(info) * info.depth + 7) / 8);
    std::vector<std::uint8_t> z = {0x78, 0x01, 1, row, 0, std::uint8_t(~row), 0xff};
    z.insert(z.end(), row, 0);
    const std::uint32_t adler = (std::uint32_t(row) % 65521) << 16 | 1;
    for (int shift = 24; shift >= 0; shift -= 8)
        z.push_back(std::uint8_t(adler >> shift));
    appendChunk(head, "IDAT", z);
    PngFile rest(stream, cancel, std::move(head));
    rest.header();
    rest.check(spng_decode_image(rest.ctx(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE));
    std::array<std::uint16_t, 8> pixel{};
    const int e = spng_decode_scanline(rest.ctx(), pixel.data(), sizeof pixel);
    if (e != SPNG_EOI)
        rest.fail(e);
    rest.check(spng_decode_chunks(rest.ctx()));
}

}

void decodePng(const ByteSource& src, BoxScaler& scaler)
{
    PngFile file(src, scaler.cancel());
    const PngInfo info = file.header();
    PngRows rows(file, info, scaler);
    if (!info.interlaced && file.stream().atData()) {
        // Inflated with ISA-L, two to three times as fast as zlib, and
        // unfiltered here; the library reads the header and the rest as it does.
        PngData data(file.stream(), scaler.cancel(), file.stream().dataLength(), rows.bytes());
        OwnRows next(data, info.height);
        AddOwnRow take(info, rows);
        decodeRows(next, take, info, rows);
        data.finish();
        readRest(file.stream(), info, scaler.cancel());
        return;
    }
    // As stored: the conversions to what the scaler takes are ours.
    file.check(spng_decode_image(file.ctx(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE));
    auto next = [&](std::uint16_t* into, RowAt& where) { return decodeRow(file, rows, into, where); };
    AddRow take{rows};
    decodeRows(next, take, info, rows);
    // The rest up to the end chunk, as Qt's reader reads it: a wrong checksum
    // on the last of the picture data, an unknown chunk the picture needs or
    // no end chunk at all refuses the file.
    file.check(spng_decode_chunks(file.ctx()));
}

const FormatRow pngFormat{"png", [](const QByteArray& head) { return beginsWith(head, "\x89PNG\r\n\x1a\n", 8); },
                          [](const ByteSource& src) {
                              const PngInfo png = readPngInfo(src);
                              return turnedHeader(png.width, png.height, QImageIOHandler::TransformationNone);
                          },
                          [](const ByteSource& src, const PictureHeader& header, DrawTarget& to) {
                              decodePng(src, to.feed(header.size.width(), header.size.height()));
                          }};

}
