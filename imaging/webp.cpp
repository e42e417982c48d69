// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/webp.h"

#include "formats.h"

#include "bytes.h"
#include "imaging/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>
#include <webp/decode.h>

namespace imaging {

using namespace bytes;

namespace {

constexpr std::uint8_t vp8xAnimation = 0x02, vp8xAlpha = 0x10;
constexpr int alphaLossless = 1;  // the ALPH chunk's compression method
// The chunks looked at before the first frame's bitstream is found: real files
// have a handful (VP8X, ICCP, ANIM, ALPH...), and each costs a read of its header.
constexpr int maxChunks = 1000;

std::uint32_t le24(const std::uint8_t* p) { return le16(p) | std::uint32_t(p[2]) << 16; }

[[noreturn]] void damaged() { throw DecodeError{"the picture data is damaged"}; }

// A RIFF chunk: its four-letter tag, the size of its data, and where its header is.
struct Chunk {
    char tag[4] = {};
    std::uint32_t size = 0;
    std::uint64_t at = 0;
    bool is(const char* t) const { return std::memcmp(tag, t, 4) == 0; }
    std::uint64_t data() const { return at + 8; }
    // Data is padded to an even length.
    std::uint64_t end() const { return data() + size + (size & 1); }
    WebpSpan span() const { return {at, 8 + std::uint64_t(size)}; }
};

// The chunk at `at`, which must lie within `limit`; false where fewer than a
// header's bytes are left. Each call uses up one of `left`.
bool chunkAt(const ByteSource& src, std::uint64_t at, std::uint64_t limit, Chunk& c, int& left)
{
    if (at + 8 > limit)
        return false;
    if (--left < 0)
        throw DecodeError{"more chunks before the picture than any real file has"};
    std::uint8_t h[8];
    readExactly(src, at, h, sizeof h);
    std::memcpy(c.tag, h, 4);
    c.size = le32(h + 4);
    c.at = at;
    if (c.data() + c.size > limit)
        throw DecodeError{"a chunk runs past the end of the picture"};
    return true;
}

struct Bitstream {
    int width = 0, height = 0;
    bool alpha = false;  // a lossless bitstream's own flag
};

// The size of the picture in a VP8 (lossy) or VP8L (lossless) chunk, checked
// as libwebp checks it before decoding.
Bitstream readBitstream(const ByteSource& src, const Chunk& c)
{
    Bitstream b;
    std::uint8_t h[10];
    if (c.is("VP8L")) {
        if (c.size < 5)
            damaged();
        readExactly(src, c.data(), h, 5);
        const std::uint32_t bits = le32(h + 1);
        if (h[0] != 0x2f || bits >> 29 != 0)
            damaged();
        b.width = int(bits & 0x3fff) + 1;
        b.height = int(bits >> 14 & 0x3fff) + 1;
        b.alpha = bits >> 28 & 1;
        return b;
    }
    if (c.size < sizeof h)
        damaged();
    readExactly(src, c.data(), h, sizeof h);
    const std::uint32_t tag = le24(h);
    const bool keyFrame = !(tag & 1), shown = tag >> 4 & 1;
    if (!keyFrame || (tag >> 1 & 7) > 3 || !shown || (tag >> 5) >= c.size)
        damaged();
    if (h[3] != 0x9d || h[4] != 0x01 || h[5] != 0x2a)
        damaged();
    b.width = int(le16(h + 6) & 0x3fff);
    b.height = int(le16(h + 8) & 0x3fff);
    if (b.width == 0 || b.height == 0)
        throw DecodeError{"no pixels"};
    return b;
}

bool isImage(const Chunk& c) { return c.is("VP8 ") || c.is("VP8L"); }

// The frame's chunks from `at` on, within `limit`: a lossy picture's
// transparency, then its bitstream (other chunks between are passed over, as
// libwebp passes them).
void readFrameChunks(const ByteSource& src, std::uint64_t at, std::uint64_t limit, WebpInfo& info, int& left)
{
    Chunk c;
    while (chunkAt(src, at, limit, c, left)) {
        if (isImage(c)) {
            info.imageChunk = c.span();
            info.lossless = c.is("VP8L");
            if (info.lossless && info.alphaChunk.size)
                throw DecodeError{"a lossless picture with a separate alpha chunk"};
            return;
        }
        if (c.is("ALPH") && !info.alphaChunk.size) {
            if (c.size == 0)
                damaged();
            // Its padding too, for libwebp looks for the next chunk after it.
            info.alphaChunk = {c.at, std::min(c.end(), limit) - c.at};
        }
        at = c.end();
    }
    throw DecodeError{"no picture in the file"};
}

// The first frame of an animation, from its ANMF chunk.
void readFirstFrame(const ByteSource& src, const Chunk& anmf, WebpInfo& info, int& left)
{
    std::uint8_t h[16];
    if (anmf.size < sizeof h)
        damaged();
    readExactly(src, anmf.data(), h, sizeof h);
    info.frame = QRect(int(le24(h)) * 2, int(le24(h + 3)) * 2, int(le24(h + 6)) + 1, int(le24(h + 9)) + 1);
    const QRect canvas(0, 0, info.width, info.height);
    // Offsets and sides are 24-bit fields: no sum of two overflows an int.
    if (!canvas.contains(info.frame))
        throw DecodeError{"the first frame lies outside the picture"};
    readFrameChunks(src, anmf.data() + sizeof h, anmf.data() + anmf.size, info, left);
}

// How far behind the end of the data handed to it a lossless decoder may go
// back: it resumes from a mark it sets every 8 rows, and no pixel takes more
// than 60 bits. Twice that, for 16 rows of 8 bytes a pixel.
std::uint64_t losslessRewind(int width) { return std::uint64_t(width) * 16 * 8; }

// What the decoder is handed at a time.
size_t pieceBytes(const WebpInfo& info)
{
    return info.lossless || info.alphaChunk.size ? webpPieceBytes * 16 : webpPieceBytes;
}

// What libwebp will hold whole while it decodes the frame (see maxWebpHeldBytes),
// with the coded data of it kept meanwhile.
std::int64_t heldBytes(const ByteSource& src, const WebpInfo& info)
{
    const std::int64_t pixels = std::int64_t(info.frame.width()) * info.frame.height();
    const auto coded = std::int64_t(info.alphaChunk.size + info.imageChunk.size);
    if (info.lossless)
        return 4 * pixels + std::min<std::int64_t>(coded, losslessRewind(info.frame.width()) + 2 * pieceBytes(info));
    if (!info.alphaChunk.size)
        return 0;
    std::uint8_t method = 0;
    readExactly(src, info.alphaChunk.offset + 8, &method, 1);
    return pixels + ((method & 3) == alphaLossless ? 4 * pixels : 0) + coded;
}

void checkBudget(const ByteSource& src, WebpInfo& info)
{
    info.heldBytes = heldBytes(src, info);
    if (info.heldBytes <= maxWebpHeldBytes)
        return;
    const int mb = int(std::ceil(double(info.heldBytes) / (1 << 20)));
    throw DecodeError{std::string(info.lossless ? "a lossless WebP of " : "a WebP with transparency of ")
                      + std::to_string(info.frame.width()) + " x " + std::to_string(info.frame.height()) + " needs "
                      + std::to_string(mb) + " MB to decode, more than this program allows"};
}

// Checks the frame's bitstream against the size its header gives it.
void checkFrame(const ByteSource& src, const WebpInfo& info)
{
    Chunk image;
    int one = 1;
    chunkAt(src, info.imageChunk.offset, info.imageChunk.offset + info.imageChunk.size, image, one);
    const Bitstream b = readBitstream(src, image);
    if (b.width != info.frame.width() || b.height != info.frame.height())
        throw DecodeError{"the picture's size does not match its header"};
}

// Libwebp's verdict on data it was handed, in plain words.
[[noreturn]] void refuse(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: throw std::bad_alloc();
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA: throw DecodeError{"the picture data stops short"};
    case VP8_STATUS_UNSUPPORTED_FEATURE: throw DecodeError{"a WebP feature this program does not read"};
    default: damaged();
    }
}

struct DecoderDeleter {
    void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};

// The coded data of a frame that libwebp reads in place, in memory of its own:
// what a lossless decoder has left behind can be given back as it goes.
class CodedBuffer {
public:
    explicit CodedBuffer(size_t size) : size_(std::max<size_t>(size, 1))
    {
        void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data_ = static_cast<std::uint8_t*>(p);
    }
    CodedBuffer(const CodedBuffer&) = delete;
    CodedBuffer& operator=(const CodedBuffer&) = delete;
    ~CodedBuffer() { ::munmap(data_, size_); }

    std::uint8_t* data() const { return data_; }
    // The whole pages before `end` are no longer wanted: they read as zeros after.
    void release(size_t end)
    {
        static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        end -= end % page;
        if (end > released_ && ::madvise(data_ + released_, end - released_, MADV_DONTNEED) == 0)
            released_ = end;
    }

private:
    std::uint8_t* data_ = nullptr;
    size_t size_ = 0, released_ = 0;
};

// Hands the frame's chunks to the decoder a piece at a time, checking `cancel`
// between pieces: here, between the library's calls, never inside them.
// libwebp holds a lossless frame, or one with transparency, whole until its
// last row: appended piece by piece, it would copy all it holds again at each
// piece, so those are read into one buffer of their size that the decoder
// reads in place as it fills, in larger pieces (a lossless decoder goes back
// some rows at each). A lossless decoder reads its data once, bar those rows,
// once its header is past (its first rows are out): the data further behind
// is let go. Any other frame is appended, and libwebp lets go of what it has
// decoded.
VP8StatusCode feed(WebPIDecoder* decoder, const ByteSource& src, const WebpInfo& info, const Cancel& cancel,
                   const std::function<void()>& afterPiece)
{
    const bool whole = info.lossless || info.alphaChunk.size;
    const size_t piece = pieceBytes(info);
    std::vector<std::uint8_t> appended(whole ? 0 : piece);
    std::unique_ptr<CodedBuffer> buffer;
    if (whole)
        buffer = std::make_unique<CodedBuffer>(size_t(info.alphaChunk.size + info.imageChunk.size));
    const std::uint64_t rewind = losslessRewind(info.frame.width());
    size_t filled = 0;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (const WebpSpan& span : {info.alphaChunk, info.imageChunk}) {
        for (std::uint64_t at = span.offset, end = span.offset + span.size;
             at < end && status == VP8_STATUS_SUSPENDED;) {
            cancel.check();
            std::uint8_t* into = whole ? buffer->data() + filled : appended.data();
            const size_t got = src.read(at, into, size_t(std::min<std::uint64_t>(piece, end - at)));
            if (got == 0)
                throw DecodeError{"the file ends too soon"};
            at += got;
            if (!whole) {
                status = WebPIAppend(decoder, into, got);
                afterPiece();
                continue;
            }
            filled += got;
            status = WebPIUpdate(decoder, buffer->data(), filled);
            afterPiece();
            int rows = 0;
            if (info.lossless && filled > rewind && WebPIDecGetRGB(decoder, &rows, nullptr, nullptr, nullptr)
                && rows > 0)
                buffer->release(filled - rewind);
        }
    }
    return status;
}

// Rows [from, to) of the decoded frame, final in `frame`.
using FrameRows = std::function<void(const QImage& frame, int from, int to)>;

// The first frame decoded and scaled by libwebp to `size`, fed from the file
// a piece at a time; its rows go to `rows` as libwebp puts them out.
void decodeFrame(const ByteSource& src, const WebpInfo& info, QSize size, const Cancel& cancel, const FrameRows& rows)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        throw std::bad_alloc();
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw DecodeError{"the WebP library is not the version this program was built with"};
    // bgrA is premultiplied ARGB32 in a little-endian word; BGRA is the same
    // unpremultiplied, which is all one where every pixel is opaque.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the byte order of the pixels");
    config.output.colorspace = info.alpha ? MODE_bgrA : MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.bits();
    config.output.u.RGBA.stride = int(out.bytesPerLine());
    config.output.u.RGBA.size = size_t(out.sizeInBytes());
    if (size != info.frame.size()) {
        config.options.use_scaling = 1;
        config.options.scaled_width = size.width();
        config.options.scaled_height = size.height();
    }
    // Reconstruction and filtering on a thread of the decoder's own, which it
    // joins before each call returns: the parsing, on ours, is then all that
    // limits the speed.
    config.options.use_threads = 1;
    const std::unique_ptr<WebPIDecoder, DecoderDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder)
        throw std::bad_alloc();

    int done = 0;
    const auto putOut = [&](int upTo) {
        // Qt's reader shows a picture whose header flags no transparency as
        // opaque, whatever its bitstream holds.
        for (int y = done; y < upTo && !info.alpha; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x)
                line[x] |= 0xff000000u;
        }
        if (upTo > done)
            rows(out, done, upTo);
        done = upTo;
    };
    const VP8StatusCode status = feed(decoder.get(), src, info, cancel, [&] {
        int ready = 0;
        if (WebPIDecGetRGB(decoder.get(), &ready, nullptr, nullptr, nullptr))
            putOut(std::min(ready, size.height()));
    });
    if (status != VP8_STATUS_OK)
        refuse(status);
    putOut(size.height());
}

// The target cells a run of source pixels [from, to) falls on, when a side of
// `side` pixels is reduced to `reduced` by an exact area average as BoxScaler
// does it (target cell t covers [t, t + 1) * side / reduced), and how much of
// its first and last cell it covers.
struct Cover {
    int first = 0, count = 0;
    double head = 1, tail = 1;
};

Cover cover(int from, int to, int side, int reduced)
{
    // In 1 / reduced of a source pixel, where a cell is `side` long.
    const std::int64_t begin = std::int64_t(from) * reduced, end = std::int64_t(to) * reduced;
    const auto share = [&](std::int64_t t) {
        return double(std::min((t + 1) * side, end) - std::max(t * side, begin)) / double(side);
    };
    Cover c;
    c.first = int(begin / side);
    const int last = int((end - 1) / side);
    c.count = last - c.first + 1;
    c.head = share(c.first);
    c.tail = c.count > 1 ? share(last) : 1;
    return c;
}

// The share of target cell i (of c.count) that the frame covers.
double weight(const Cover& c, int i) { return (i == 0 ? c.head : 1) * (i == c.count - 1 ? c.tail : 1); }

// Row y of a first frame on part of the canvas, scaled to the cells it falls
// on, as canvas row down.first + y: the cells on the frame's edges faded by how
// much of them it covers, as the box filter would blend it with the
// transparency around.
void frameRow(std::vector<std::uint32_t>& line, const std::uint32_t* from, int width, int y, const Cover& across,
              const Cover& down)
{
    std::fill(line.begin(), line.end(), 0u);
    for (int x = 0; x < width; ++x) {
        const double w = weight(down, y) * weight(across, x);
        std::uint32_t p = from[x];
        if (w < 1) {
            std::uint32_t faded = 0;
            for (int shift = 0; shift < 32; shift += 8)
                faded |= std::uint32_t(double(p >> shift & 0xff) * w + 0.5) << shift;
            p = faded;
        }
        line[size_t(across.first) + size_t(x)] = p;
    }
}

}

WebpInfo readWebpInfo(const ByteSource& src)
{
    std::uint8_t riff[12];
    readExactly(src, 0, riff, sizeof riff);
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WEBP", 4) != 0)
        throw DecodeError{"not a WebP picture"};
    const std::uint64_t end = 8 + std::uint64_t(le32(riff + 4));
    // libwebp and Qt's reader refuse a file shorter than its RIFF header says.
    if (src.size() < end)
        throw DecodeError{"the file ends too soon"};
    int left = maxChunks;
    Chunk first;
    if (!chunkAt(src, sizeof riff, end, first, left))
        throw DecodeError{"no picture in the file"};
    WebpInfo info;
    if (isImage(first)) {
        const Bitstream b = readBitstream(src, first);
        info.width = b.width;
        info.height = b.height;
        info.alpha = b.alpha;
        info.lossless = first.is("VP8L");
        info.frame = QRect(0, 0, b.width, b.height);
        info.imageChunk = first.span();
        checkBudget(src, info);
        return info;
    }
    if (!first.is("VP8X") || first.size < 10)
        throw DecodeError{"not a WebP layout this program reads"};
    std::uint8_t x[10];
    readExactly(src, first.data(), x, sizeof x);
    info.width = int(le24(x + 4)) + 1;
    info.height = int(le24(x + 7)) + 1;
    if (std::int64_t(info.width) * info.height > maxPicturePixels)
        throw DecodeError{"dimensions too large"};
    info.alpha = x[0] & vp8xAlpha;
    info.animated = x[0] & vp8xAnimation;
    if (!info.animated) {
        info.frame = QRect(0, 0, info.width, info.height);
        readFrameChunks(src, first.end(), end, info, left);
    } else {
        Chunk c;
        std::uint64_t at = first.end();
        while (chunkAt(src, at, end, c, left) && !c.is("ANMF"))
            at = c.end();
        if (!c.is("ANMF"))
            throw DecodeError{"an animation with no frame"};
        readFirstFrame(src, c, info, left);
    }
    checkFrame(src, info);
    checkBudget(src, info);
    return info;
}

void decodeWebp(const ByteSource& src, DrawTarget& to)
{
    const WebpInfo info = readWebpInfo(src);
    const QSize canvas(info.width, info.height);
    const QSize reduced = reducedSize(canvas, to.target());
    BoxScaler& scaler = to.feed(reduced.width(), reduced.height());
    const auto rowOf
        = [](const QImage& frame, int y) { return reinterpret_cast<const std::uint32_t*>(frame.constScanLine(y)); };
    if (info.frame == QRect(QPoint(), canvas))
        return decodeFrame(src, info, reduced, to.cancel(), [&](const QImage& frame, int from, int upTo) {
            for (int y = from; y < upTo; ++y)
                scaler.addRow(y, rowOf(frame, y), 0, frame.width());
        });
    // Qt's reader draws a first frame on part of the canvas onto transparency:
    // the rows around it are left as the scaler starts them, clear.
    const QRect& f = info.frame;
    const Cover across = cover(f.x(), f.x() + f.width(), canvas.width(), reduced.width());
    const Cover down = cover(f.y(), f.y() + f.height(), canvas.height(), reduced.height());
    std::vector<std::uint32_t> line(size_t(reduced.width()));
    decodeFrame(src, info, {across.count, down.count}, to.cancel(), [&](const QImage& frame, int from, int upTo) {
        for (int y = from; y < upTo; ++y) {
            frameRow(line, rowOf(frame, y), frame.width(), y, across, down);
            scaler.addRow(down.first + y, line.data(), 0, reduced.width());
        }
    });
}

// Decoded and scaled by libwebp: Qt's reader holds the whole canvas.
const FormatRow webpFormat{
    "webp", [](const QByteArray& head) { return beginsWith(head, "RIFF", 4) && beginsWith(head, "WEBP", 4, 8); },
    [](const ByteSource& src) {
        const WebpInfo webp = readWebpInfo(src);
        return turnedHeader(webp.width, webp.height, QImageIOHandler::TransformationNone);
    },
    [](const ByteSource& src, const PictureHeader&, DrawTarget& to) { decodeWebp(src, to); }};

}
