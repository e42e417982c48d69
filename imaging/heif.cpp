// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/heif.h"

#include "formats.h"

#include "bytes.h"
#include "imaging/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <libheif/heif.h>

namespace imaging {

using namespace bytes;

namespace {

constexpr const char* brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};

bool isBrand(const char* p)
{
    return std::any_of(std::begin(brands), std::end(brands), [p](const char* b) { return std::memcmp(p, b, 4) == 0; });
}

// ---- the file, as libheif reads it ----

// What libheif is given to read the file through: the source, from which the
// header step may take no more than its bound, and a draw stops reading once
// it is no longer wanted. Nothing is thrown through the library: what went
// wrong is kept and told once it returns. libheif reads boxes as it needs
// them but passes over the picture data: the header step reads only boxes.
struct Reader {
    const ByteSource& src;
    std::uint64_t budget;
    const Cancel* cancel = nullptr;
    std::int64_t position = 0;
    bool overBudget = false, cancelled = false, cutShort = false;
    std::exception_ptr failure;
};

Reader& readerOf(void* userdata) { return *static_cast<Reader*>(userdata); }

int readBytes(void* data, size_t size, void* userdata)
{
    Reader& r = readerOf(userdata);
    try {
        if (size > r.budget) {
            r.overBudget = true;
            return 1;
        }
        auto* into = static_cast<std::uint8_t*>(data);
        for (size_t got = 0; got < size;) {
            const size_t n = r.src.read(std::uint64_t(r.position) + got, into + got, size - got);
            if (n == 0) {
                r.cutShort = true;
                return 1;
            }
            got += n;
        }
        r.budget -= size;
        r.position += std::int64_t(size);
        return 0;
    } catch (...) {
        r.failure = std::current_exception();
        return 1;
    }
}

int seekTo(std::int64_t position, void* userdata)
{
    Reader& r = readerOf(userdata);
    if (position < 0 || std::uint64_t(position) > r.src.size())
        return 1;
    r.position = position;
    return 0;
}

// libheif asks for an item's data to be there before it reads it, and takes
// the read for granted once it is: a draw no longer wanted says here that the
// data is not, which libheif tells as an error.
heif_reader_grow_status growTo(std::int64_t size, void* userdata)
{
    Reader& r = readerOf(userdata);
    if (r.cancel && r.cancel->requested()) {
        r.cancelled = true;
        return heif_reader_grow_status_size_beyond_eof;
    }
    if (size >= 0 && std::uint64_t(size) <= r.src.size())
        return heif_reader_grow_status_size_reached;
    r.cutShort = true;
    return heif_reader_grow_status_size_beyond_eof;
}

const heif_reader readerFunctions{
    1, [](void* userdata) { return readerOf(userdata).position; }, readBytes, seekTo, growTo};

// libheif's verdict, in plain words; what the reader saw comes first.
[[noreturn]] void refuse(const Reader& r, const heif_error& e)
{
    if (r.failure)
        std::rethrow_exception(r.failure);
    if (r.cancelled || (r.cancel && r.cancel->requested()))
        throw Cancelled();
    if (r.overBudget)
        throw DecodeError{"the boxes before the picture data run on further than any real file's"};
    // libheif tells a size past its limits as memory it would not take.
    if (e.subcode == heif_suberror_Security_limit_exceeded)
        throw DecodeError{"dimensions too large"};
    if (e.code == heif_error_Memory_allocation_error)
        throw std::bad_alloc();
    if (r.cutShort || e.subcode == heif_suberror_End_of_data)
        throw DecodeError{"the file ends too soon"};
    if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
        throw DecodeError{"a HEIF feature this program does not read"};
    throw DecodeError{"the picture data is damaged"};
}

void check(const Reader& r, const heif_error& e)
{
    if (e.code != heif_error_Ok)
        refuse(r, e);
}

struct Free {
    void operator()(heif_context* p) const { heif_context_free(p); }
    void operator()(const heif_image_handle* p) const { heif_image_handle_release(p); }
    void operator()(const heif_image* p) const { heif_image_release(p); }
    void operator()(heif_decoding_options* p) const { heif_decoding_options_free(p); }
    void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};

// The file read by libheif as far as its boxes go, and its primary image.
struct File {
    std::unique_ptr<heif_context, Free> context;
    std::unique_ptr<const heif_image_handle, Free> primary;
};

File open(Reader& r)
{
    File f;
    f.context.reset(heif_context_alloc());
    if (!f.context)
        throw std::bad_alloc();
    check(r, heif_context_read_from_reader(f.context.get(), &readerFunctions, &r, nullptr));
    heif_image_handle* handle = nullptr;
    check(r, heif_context_get_primary_image_handle(f.context.get(), &handle));
    f.primary.reset(handle);
    return f;
}

HeifInfo infoOf(const heif_image_handle* h)
{
    HeifInfo info;
    info.width = heif_image_handle_get_width(h);
    info.height = heif_image_handle_get_height(h);
    if (info.width <= 0 || info.height <= 0)
        throw DecodeError{"no pixels"};
    if (std::int64_t(info.width) * info.height > maxPicturePixels)
        throw DecodeError{"dimensions too large"};
    info.alpha = heif_image_handle_has_alpha_channel(h);
    info.bits = std::max(heif_image_handle_get_luma_bits_per_pixel(h), 8);
    const std::int64_t samples = std::int64_t(info.width) * info.height * (info.alpha ? 4 : 3);
    info.planeBytes = samples * (info.bits > 8 ? 2 : 1);
    if (info.planeBytes > maxHeifPlaneBytes) {
        const int mb = int(std::ceil(double(info.planeBytes) / (1 << 20)));
        throw DecodeError{"a HEIF picture of " + std::to_string(info.width) + " x " + std::to_string(info.height)
                          + " at " + std::to_string(info.bits) + " bits needs " + std::to_string(mb)
                          + " MB to decode, more than this program allows"};
    }
    return info;
}

// ---- samples to pixels ----

// A plane of the decoded image: where its rows are and its depth.
struct Plane {
    const std::uint8_t* data = nullptr;
    int stride = 0, bits = 8;
};

Plane planeOf(const heif_image* img, heif_channel channel)
{
    Plane p;
    p.data = heif_image_get_plane_readonly(img, channel, &p.stride);
    if (!p.data)
        throw DecodeError{"the picture data is damaged"};
    p.bits = heif_image_get_bits_per_pixel_range(img, channel);
    if (p.bits < 1 || p.bits > 16)
        throw DecodeError{"a HEIF feature this program does not read"};
    return p;
}

// Sample x of row y, to 8 bits, rounded.
struct Levels {
    explicit Levels(int bits) : max((1 << bits) - 1), wide(bits > 8) {}
    std::uint32_t at(const Plane& p, int x, int y) const
    {
        const std::uint8_t* row = p.data + size_t(y) * size_t(p.stride);
        const int raw = std::min(wide ? int(reinterpret_cast<const std::uint16_t*>(row)[x]) : int(row[x]), max);
        return max == 255 ? std::uint32_t(raw) : std::uint32_t((raw * 255 + max / 2) / max);
    }
    int max;
    bool wide;
};

// libheif 1.15 turns every picture it decodes into planes of red, green and
// blue (or grey) at full resolution before it hands any out, whatever it is
// asked for: asked for luma and chroma, it would make them again from those.
// It is asked for the planes it has, then, and applies the picture's matrix
// and range itself.
struct Image {
    Plane r, g, b, alpha;
    bool grey = false, hasAlpha = false, premultiplied = false;
    int width = 0, height = 0;
};

Image imageOf(const heif_image* img)
{
    Image out;
    out.grey = heif_image_get_colorspace(img) == heif_colorspace_monochrome;
    const heif_channel first = out.grey ? heif_channel_Y : heif_channel_R;
    out.width = heif_image_get_width(img, first);
    out.height = heif_image_get_height(img, first);
    if (out.width <= 0 || out.height <= 0 || std::int64_t(out.width) * out.height > maxPicturePixels)
        throw DecodeError{"the picture data is damaged"};
    out.r = planeOf(img, first);
    out.g = out.grey ? out.r : planeOf(img, heif_channel_G);
    out.b = out.grey ? out.r : planeOf(img, heif_channel_B);
    out.hasAlpha = heif_image_has_channel(img, heif_channel_Alpha);
    if (out.hasAlpha) {
        out.alpha = planeOf(img, heif_channel_Alpha);
        out.premultiplied = heif_image_is_premultiplied_alpha(const_cast<heif_image*>(img));
    }
    for (const heif_channel c : {heif_channel_G, heif_channel_B, heif_channel_Alpha})
        if ((!out.grey || c == heif_channel_Alpha) && heif_image_has_channel(img, c)
            && (heif_image_get_width(img, c) != out.width || heif_image_get_height(img, c) != out.height))
            throw DecodeError{"the picture data is damaged"};
    return out;
}

// Row y as premultiplied ARGB.
void convertRow(const Image& img, int y, std::uint32_t* out)
{
    const Levels colour(img.r.bits), alpha(img.hasAlpha ? img.alpha.bits : 8);
    for (int x = 0; x < img.width; ++x) {
        std::uint32_t c[3] = {colour.at(img.r, x, y), colour.at(img.g, x, y), colour.at(img.b, x, y)};
        std::uint32_t a = 255;
        if (img.hasAlpha) {
            a = alpha.at(img.alpha, x, y);
            for (std::uint32_t& v : c)
                v = img.premultiplied ? std::min(v, a) : (v * a + 127) / 255;
        }
        out[x] = a << 24 | c[0] << 16 | c[1] << 8 | c[2];
    }
}

// Between tiles of a grid, libheif says how far it has come: a draw no longer
// wanted makes the reader refuse the next tile's data.
void onTile(heif_progress_step, int, void* userdata)
{
    Reader& r = readerOf(userdata);
    if (r.cancel && r.cancel->requested())
        r.cancelled = true;
}

}

bool isHeif(const QByteArray& head)
{
    if (!beginsWith(head, "ftyp", 4, 4) || head.size() < 12)
        return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(head.constData());
    const std::uint32_t size = be32(p);
    if (size < 16 || size % 4 != 0)
        return false;
    if (isBrand(head.constData() + 8))
        return true;
    const qsizetype end = std::min<qsizetype>(size, head.size());
    for (qsizetype at = 16; at + 4 <= end; at += 4)
        if (isBrand(head.constData() + at))
            return true;
    return false;
}

HeifInfo readHeifInfo(const ByteSource& src)
{
    Reader r{src, maxHeifHeaderBytes};
    const File f = open(r);
    return infoOf(f.primary.get());
}

void decodeHeif(const ByteSource& src, DrawTarget& to)
{
    Reader r{src, UINT64_MAX, &to.cancel()};
    const File f = open(r);
    infoOf(f.primary.get());
    // Tiles one after another on this thread, which reads them from the file
    // in turn and learns between them whether the draw is still wanted.
    heif_context_set_max_decoding_threads(f.context.get(), 0);
    const std::unique_ptr<heif_decoding_options, Free> options(heif_decoding_options_alloc());
    if (!options)
        throw std::bad_alloc();
    options->on_progress = onTile;
    options->progress_user_data = &r;
    // A damaged picture is refused, not decoded as far as it goes.
    options->strict_decoding = 1;
    to.cancel().check();
    heif_image* decoded = nullptr;
    const heif_error e
        = heif_decode_image(f.primary.get(), &decoded, heif_colorspace_undefined, heif_chroma_undefined, options.get());
    const std::unique_ptr<const heif_image, Free> held(decoded);
    check(r, e);
    if (!decoded)
        throw DecodeError{"the picture data is damaged"};
    const Image img = imageOf(decoded);
    BoxScaler& scaler = to.feed(img.width, img.height);
    std::vector<std::uint32_t> row(size_t(img.width));
    for (int y = 0; y < img.height; ++y) {
        convertRow(img, y, row.data());
        scaler.addRow(y, row.data(), 0, img.width);
    }
}

// Decoded whole by libheif, upright: its rotation and mirroring are its own,
// so the header asks for no turn.
const FormatRow heifFormat{"heif", isHeif,
                           [](const ByteSource& src) {
                               const HeifInfo heif = readHeifInfo(src);
                               return turnedHeader(heif.width, heif.height, QImageIOHandler::TransformationNone);
                           },
                           [](const ByteSource& src, const PictureHeader&, DrawTarget& to) { decodeHeif(src, to); }};

}
