// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/avif.h"

#include "formats.h"

#include "bytes.h"
#include "imaging/heif.h"
#include "imaging/picture.h"
#include "imaging/workers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <avif/avif.h>

namespace imaging {

using namespace bytes;

namespace {

bool isAvifBrand(const char* p) { return std::memcmp(p, "avif", 4) == 0 || std::memcmp(p, "avis", 4) == 0; }

// ---- the file, as libavif reads it ----

// What libavif is given to read the file through: the source, from which the
// header step may take no more than its bound (libavif reads the boxes and
// only the position and length of the picture data), and a draw stops
// reading once it is no longer wanted. Nothing is thrown through the
// library: what went wrong is kept and told once it returns.
struct Reader {
    const ByteSource& src;
    std::uint64_t budget;
    const Cancel* cancel = nullptr;
    std::vector<std::uint8_t> buffer;  // the last read, valid until the next
    bool overBudget = false, cancelled = false, cutShort = false;
    std::exception_ptr failure;
};

avifResult readAt(avifIO* io, std::uint32_t, std::uint64_t offset, size_t size, avifROData* out)
{
    Reader& r = *static_cast<Reader*>(io->data);
    try {
        if (r.cancel && r.cancel->requested()) {
            r.cancelled = true;
            return AVIF_RESULT_IO_ERROR;
        }
        const std::uint64_t total = r.src.size();
        if (offset > total) {
            r.cutShort = true;
            return AVIF_RESULT_IO_ERROR;
        }
        // libavif asks past the end and tells a short answer as data cut short.
        size = size_t(std::min<std::uint64_t>(size, total - offset));
        if (size > r.budget) {
            r.overBudget = true;
            return AVIF_RESULT_IO_ERROR;
        }
        r.buffer.resize(size);
        for (size_t got = 0; got < size;) {
            const size_t n = r.src.read(offset + got, r.buffer.data() + got, size - got);
            if (n == 0) {
                r.cutShort = true;
                return AVIF_RESULT_IO_ERROR;
            }
            got += n;
        }
        r.budget -= size;
        out->data = r.buffer.data();
        out->size = size;
        return AVIF_RESULT_OK;
    } catch (...) {
        r.failure = std::current_exception();
        return AVIF_RESULT_IO_ERROR;
    }
}

struct Free {
    void operator()(avifDecoder* p) const { avifDecoderDestroy(p); }
};

// libavif's verdict, in plain words; what the reader saw comes first.
[[noreturn]] void refuse(const Reader& r, avifResult result, const avifDecoder* d)
{
    if (r.failure)
        std::rethrow_exception(r.failure);
    if (r.cancelled || (r.cancel && r.cancel->requested()))
        throw Cancelled();
    if (r.overBudget)
        throw DecodeError{"the boxes before the picture data run on further than any real file's"};
    if (result == AVIF_RESULT_OUT_OF_MEMORY)
        throw std::bad_alloc();
    // libavif refuses a size past its limit while it reads the boxes, and
    // says so only in its diagnostics.
    if (d && std::strstr(d->diag.error, "too large"))
        throw DecodeError{"dimensions too large"};
    if (r.cutShort || result == AVIF_RESULT_TRUNCATED_DATA)
        throw DecodeError{"the file ends too soon"};
    if (result == AVIF_RESULT_NOT_IMPLEMENTED || result == AVIF_RESULT_UNSUPPORTED_DEPTH
        || result == AVIF_RESULT_NO_CODEC_AVAILABLE)
        throw DecodeError{"an AVIF feature this program does not read"};
    throw DecodeError{"the picture data is damaged"};
}

// The file read by libavif as far as its boxes go, its primary image chosen.
struct File {
    File(Reader& reader, int threads) : r(reader)
    {
        io.read = readAt;
        io.sizeHint = r.src.size();
        io.persistent = AVIF_FALSE;
        io.data = &r;
        decoder.reset(avifDecoderCreate());
        if (!decoder)
            throw std::bad_alloc();
        avifDecoder* d = decoder.get();
        d->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
        d->maxThreads = threads;
        d->requestedSource = AVIF_DECODER_SOURCE_PRIMARY_ITEM;
        d->ignoreExif = d->ignoreXMP = AVIF_TRUE;
        d->imageSizeLimit = std::uint32_t(maxPicturePixels);
        d->imageDimensionLimit = 0;
        avifDecoderSetIO(d, &io);
        check(avifDecoderParse(d));
    }
    void check(avifResult result) const
    {
        if (result != AVIF_RESULT_OK)
            refuse(r, result, decoder.get());
    }
    Reader& r;
    avifIO io{};  // before the decoder, which it outlives
    std::unique_ptr<avifDecoder, Free> decoder;
};

// dav1d's threads for the decode. They are its own, not the program's
// workers, so the workers' share for ahead work cannot count them: a draw
// ahead decodes on its worker alone, and only the draw asked for, which the
// user waits for, takes more. Against one, two took a 12-MP photo's draw
// from 378 to 246 ms and four to 238, a 48-MP one's from 1211 to 697 and
// 427, for 0.6 MB more at a 24-MP draw's peak: four, as a picture of fewer
// than 4096 columns has few tiles for more to share.
constexpr int askedDecodeThreads = 4;

int decodeThreads() { return runningAhead() ? 1 : std::clamp(usableCores(), 1, askedDecodeThreads); }

// ---- its orientation ----

// The turn that brings the stored picture upright: HEIF turns it
// anticlockwise by `angle` quarters first, then mirrors it.
QImageIOHandler::Transformations turnOf(const avifImage& img)
{
    using T = QImageIOHandler;
    const int angle = img.transformFlags & AVIF_TRANSFORM_IROT ? img.irot.angle & 3 : 0;
    constexpr T::Transformations turned[]
        = {T::TransformationNone, T::TransformationRotate270, T::TransformationRotate180, T::TransformationRotate90};
    // Mirrored left to right after a turn is the opposite turn after the mirror.
    constexpr T::Transformations mirrored[] = {T::TransformationMirror, T::TransformationMirrorAndRotate90,
                                               T::TransformationFlip, T::TransformationFlipAndRotate90};
    if (!(img.transformFlags & AVIF_TRANSFORM_IMIR))
        return turned[angle];
    // Top to bottom is left to right, turned by a half.
    return img.imir.mode == 1 ? mirrored[angle] : mirrored[(angle + 2) % 4];
}

AvifInfo infoOf(const avifDecoder& d, std::uint64_t fileSize)
{
    const avifImage& img = *d.image;
    AvifInfo info;
    info.width = int(std::min<std::uint32_t>(img.width, INT32_MAX));
    info.height = int(std::min<std::uint32_t>(img.height, INT32_MAX));
    if (info.width <= 0 || info.height <= 0)
        throw DecodeError{"no pixels"};
    if (std::int64_t(info.width) * info.height > maxPicturePixels)
        throw DecodeError{"dimensions too large"};
    if (img.depth != 8 && img.depth != 10 && img.depth != 12)
        throw DecodeError{"an AVIF feature this program does not read"};
    info.turn = turnOf(img);
    info.alpha = d.alphaPresent;
    info.bits = int(img.depth);
    avifPixelFormatInfo format;
    avifGetPixelFormatInfo(img.yuvFormat, &format);
    const std::int64_t w = info.width, h = info.height;
    const std::int64_t chroma = format.monochrome
        ? 0
        : 2 * ((w + format.chromaShiftX) >> format.chromaShiftX) * ((h + format.chromaShiftY) >> format.chromaShiftY);
    const std::int64_t planes = (w * h * (info.alpha ? 2 : 1) + chroma) * (info.bits > 8 ? 2 : 1);
    info.heldBytes = planes + w * h / 2 + std::int64_t(std::min<std::uint64_t>(fileSize, INT32_MAX));
    if (info.heldBytes > maxAvifHeldBytes) {
        const int mb = int(std::ceil(double(info.heldBytes) / (1 << 20)));
        throw DecodeError{"an AVIF picture of " + std::to_string(info.width) + " x " + std::to_string(info.height)
                          + " at " + std::to_string(info.bits) + " bits needs " + std::to_string(mb)
                          + " MB to decode, more than this program allows"};
    }
    return info;
}

// ---- planes to pixels ----

// A band of rows converted at a time by one converter: enough that
// libavif's per-call setup is small beside it, little enough that a draw no
// longer wanted stops soon and that a picture of any width takes no more
// memory for it (256 KB a converter, as many as 8 at once). Its rows are
// even and its columns too, so that a band of 4:2:0 begins on chroma of its own.
constexpr int bandRows = 16;
constexpr int bandColumns = 4096;

// The band `rect` of the planes as premultiplied ARGB, its rows `rect.width` apart.
void convertBand(const avifImage& img, avifImage& view, const avifCropRect& rect, std::uint32_t* into)
{
    if (avifImageSetViewRect(&view, &img, &rect) != AVIF_RESULT_OK)
        throw DecodeError{"the picture data is damaged"};
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &view);
    rgb.depth = 8;
    rgb.format = AVIF_RGB_FORMAT_BGRA;  // ARGB32 as it lies in memory
    rgb.alphaPremultiplied = AVIF_TRUE;
    // libavif's own conversion: libyuv's, which it would take where it
    // can, is several levels off for BT.709 in limited range. Its chroma
    // is taken nearest, as libheif's is: half the time of its bilinear,
    // and a band's edge is then no edge in the picture.
    rgb.avoidLibYUV = AVIF_TRUE;
    rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_NEAREST;
    rgb.pixels = reinterpret_cast<std::uint8_t*>(into);
    rgb.rowBytes = rect.width * 4;
    const avifResult result = avifImageYUVToRGB(&view, &rgb);
    if (result == AVIF_RESULT_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (result != AVIF_RESULT_OK)
        throw DecodeError{"the picture data is damaged"};
}

// One converter's own: a view of the image on its band, and the band's pixels.
struct Converter {
    explicit Converter(int width)
        : view(avifImageCreateEmpty(), avifImageDestroy), band(size_t(std::min(width, bandColumns)) * bandRows)
    {
        if (!view)
            throw std::bad_alloc();
    }
    std::unique_ptr<avifImage, void (*)(avifImage*)> view;
    std::vector<std::uint32_t> band;
};

// The decoded planes converted a band at a time on the calling thread and
// on as many helpers as the workers give, each band into its converter's
// own pixels, then added to the scaler under a lock (it takes rows in any
// order, but on one thread at a time).
class BandFeed {
public:
    BandFeed(const avifImage& img, BoxScaler& scaler, const Cancel& cancel)
        : img_(img), scaler_(scaler), cancel_(cancel), columns_((int(img.width) + bandColumns - 1) / bandColumns),
          bands_(columns_ * ((int(img.height) + bandRows - 1) / bandRows))
    {
    }

    void run()
    {
        // One converter a slot, made as its first band comes.
        const int count = convertersFor();
        std::vector<std::unique_ptr<Converter>> converters(static_cast<std::size_t>(count));
        shareOut("lumora-avif", bands_, count, [&](int i, int slot) {
            cancel_.check();
            std::unique_ptr<Converter>& c = converters[std::size_t(slot)];
            if (!c)
                c = std::make_unique<Converter>(int(img_.width));
            convert(i, *c);
        });
        cancel_.check();
    }

private:
    // A converter for every 8 bands, up to one a core: beyond some 8 they
    // mostly wait for the scaler's lock.
    int convertersFor() const { return std::max(1, std::min({bands_ / 8, usableCores(), 8})); }

    void convert(int i, Converter& c)
    {
        const int x = i % columns_ * bandColumns, y = i / columns_ * bandRows;
        const int columns = std::min(bandColumns, int(img_.width) - x), rows = std::min(bandRows, int(img_.height) - y);
        convertBand(img_, *c.view, {std::uint32_t(x), std::uint32_t(y), std::uint32_t(columns), std::uint32_t(rows)},
                    c.band.data());
        const std::lock_guard lock(mutex_);
        for (int r = 0; r < rows; ++r)
            scaler_.addRow(y + r, c.band.data() + size_t(r) * size_t(columns), x, columns);
    }

    const avifImage& img_;
    BoxScaler& scaler_;
    const Cancel& cancel_;
    const int columns_, bands_;  // bands across, bands in all
    std::mutex mutex_;
};

}

bool isAvif(const QByteArray& head) { return hasBrand(head, isAvifBrand); }

AvifInfo readAvifInfo(const ByteSource& src)
{
    Reader r{src, maxHeifHeaderBytes};
    const File f(r, 1);
    return infoOf(*f.decoder, src.size());
}

void decodeAvif(const ByteSource& src, DrawTarget& to)
{
    Reader r{src, UINT64_MAX, &to.cancel()};
    const File f(r, decodeThreads());
    const AvifInfo info = infoOf(*f.decoder, src.size());
    // The boxes' size is checked, but a frame's own header may claim more:
    // dav1d is held to the picture's pixels, so a small file cannot make it
    // take the memory of a far bigger frame.
    f.decoder->imageSizeLimit = std::uint32_t(std::int64_t(info.width) * info.height);
    f.check(avifDecoderReset(f.decoder.get()));
    to.cancel().check();
    f.check(avifDecoderNextImage(f.decoder.get()));
    const avifImage& img = *f.decoder->image;
    if (int(img.width) != info.width || int(img.height) != info.height || !img.yuvPlanes[AVIF_CHAN_Y]
        || (info.alpha && !img.alphaPlane))
        throw DecodeError{"the picture data is damaged"};
    BandFeed(img, to.feed(info.width, info.height), to.cancel()).run();
}

// Drawn as stored: the loader turns it upright by the header's turn.
const FormatRow avifFormat{"avif", isAvif,
                           [](const ByteSource& src) {
                               const AvifInfo avif = readAvifInfo(src);
                               return turnedHeader(avif.width, avif.height, avif.turn);
                           },
                           [](const ByteSource& src, const PictureHeader&, DrawTarget& to) { decodeAvif(src, to); }};

}
