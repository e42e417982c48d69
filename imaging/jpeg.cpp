// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/jpeg.h"

#include "formats.h"

#include "bytes.h"

#include "imaging/boxscaler.h"
#include "imaging/source.h"
#include "imaging/picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace imaging {

namespace {

constexpr int batch = 16;  // rows asked of the library at a time
constexpr size_t sourceBytes = size_t(1) << 16;

// The widest row libjpeg takes, at 4 bytes a pixel, times the batch: 4 MB.
static_assert(JPEG_MAX_DIMENSION * 4L * batch <= 4L << 20, "a batch of rows must stay small");

struct Errors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool outOfMemory = false;
    bool cancelled = false;
};

Errors& errorsOf(j_common_ptr info) { return *reinterpret_cast<Errors*>(info->err); }

[[noreturn]] void fail(j_common_ptr info, const char* why)
{
    Errors& e = errorsOf(info);
    std::snprintf(e.message, sizeof e.message, "%s", why);
    std::longjmp(e.jump, 1);
}

// Ends the decode on the library's error or warning, in plain words where the
// library's own would puzzle a user.
[[noreturn]] void stop(j_common_ptr info)
{
    static_assert(maxJpegMemory == size_t(256) << 20, "the message below names the budget");
    switch (info->err->msg_code) {
    case JWRN_HIT_MARKER: fail(info, "the picture data stops short");
    case JWRN_BOGUS_PROGRESSION: fail(info, "its scans do not fit together");
    // The library's memory manager has no backing store: past max_memory_to_use
    // it stops here rather than spilling to a temporary file.
    case JERR_NO_BACKING_STORE: fail(info, "too large: decoding it would take more than 256 MB");
    case JERR_OUT_OF_MEMORY: errorsOf(info).outOfMemory = true; [[fallthrough]];
    default: (*info->err->format_message)(info, errorsOf(info).message); std::longjmp(errorsOf(info).jump, 1);
    }
}

[[noreturn]] void onError(j_common_ptr info) { stop(info); }

void onMessage(j_common_ptr info, int level)
{
    // A warning means data the library would make up (grey for a file cut short,
    // with or without an end marker after the cut): a failure. The one harmless
    // warning is an unknown JFIF revision, which says nothing about the pixels.
    if (level < 0 && info->err->msg_code != JWRN_JFIF_MAJOR)
        stop(info);
}

// The library's progress monitor, with what it needs to know.
struct Progress {
    jpeg_progress_mgr mgr{};
    const Cancel* cancel = nullptr;
};

// Called between the library's passes, also while it reads in every scan of a
// progressive file before the first row comes out.
void onProgress(j_common_ptr info)
{
    if (reinterpret_cast<Progress*>(info->progress)->cancel->requested()) {
        errorsOf(info).cancelled = true;
        std::longjmp(errorsOf(info).jump, 1);
    }
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > maxJpegScans)
        fail(info, "more scans than any real picture has");
}

// Feeds the decoder from the source in small pieces, never the whole file at once.
struct Source {
    jpeg_source_mgr mgr;
    const ByteSource* bytes = nullptr;
    std::uint64_t offset = 0;
    JOCTET buffer[sourceBytes];
};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fill(j_decompress_ptr info)
{
    auto* s = reinterpret_cast<Source*>(info->src);
    size_t got = 0;
    bool failed = false;
    // No exception may cross the library's C frames: it is caught here and the
    // decode left by the same jump as the library's own errors.
    try {
        got = s->bytes->read(s->offset, s->buffer, sizeof s->buffer);
    } catch (const DecodeError& e) {
        std::snprintf(errorsOf(j_common_ptr(info)).message, JMSG_LENGTH_MAX, "%s", e.why.c_str());
        failed = true;
    } catch (...) {
        std::snprintf(errorsOf(j_common_ptr(info)).message, JMSG_LENGTH_MAX, "the file cannot be read");
        failed = true;
    }
    if (failed)
        std::longjmp(errorsOf(j_common_ptr(info)).jump, 1);
    // The library's own sources warn and make up an end marker; here that is a failure.
    if (got == 0)
        fail(j_common_ptr(info), "the file ends too soon");
    s->offset += got;
    s->mgr.next_input_byte = s->buffer;
    s->mgr.bytes_in_buffer = got;
    return TRUE;
}

void skip(j_decompress_ptr info, long n)
{
    auto* s = reinterpret_cast<Source*>(info->src);
    if (n <= 0)
        return;
    if (size_t(n) <= s->mgr.bytes_in_buffer) {
        s->mgr.next_input_byte += n;
        s->mgr.bytes_in_buffer -= size_t(n);
        return;
    }
    // A marker's length is at most 65535, so the offset stays far from overflow.
    s->offset += std::uint64_t(size_t(n) - s->mgr.bytes_in_buffer);
    s->mgr.bytes_in_buffer = 0;
}

// Everything that must outlive a longjmp lives outside the function that jumps.
struct Decode {
    jpeg_decompress_struct info{};
    Errors errors;
    Progress progress;
    Source source;
    std::vector<std::uint8_t> rows;
    Decode() { info.err = jpeg_std_error(&errors.mgr); }
    ~Decode() { jpeg_destroy_decompress(&info); }
};

// CMYK as the library hands it, turned in place to blue, green, red and a
// padding byte. The channels are taken as inverted (255 = no ink), as
// Photoshop stores them, with its Adobe marker or without: the CMYK files
// that lack the marker are written that way too, and Qt's reader takes them
// so. Read as ink, they would show all black.
void cmykToBgrx(std::uint8_t* p, int count)
{
    for (int i = 0; i < count; ++i, p += 4) {
        const int c = p[0], m = p[1], y = p[2], k = p[3];
        p[0] = std::uint8_t((y * k + 127) / 255);
        p[1] = std::uint8_t((m * k + 127) / 255);
        p[2] = std::uint8_t((c * k + 127) / 255);
        p[3] = 255;
    }
}

// The largest power-of-two reduction (down to 1/8) that leaves at least twice
// `atLeast` each way. The scaled DCT's pixels are each about its block's mean;
// left barely above the target, the area average after it has to take most
// target pixels' edges from blocks that lie partly outside them, which on a
// detailed picture is many levels off. With two or more a target pixel that
// share is small enough to stay within a level.
unsigned scaleDenominator(int w, int h, QSize atLeast)
{
    int denom = 8;
    while (denom > 1
           && ((w + denom - 1) / denom < 2 * atLeast.width() || (h + denom - 1) / denom < 2 * atLeast.height()))
        denom /= 2;
    return unsigned(denom);
}

void begin(Decode& d, const ByteSource& src, const Cancel& cancel)
{
    d.errors.mgr.error_exit = onError;
    d.errors.mgr.emit_message = onMessage;
    jpeg_create_decompress(&d.info);
    // Set after creation, which takes the default from the JPEGMEM variable.
    d.info.mem->max_memory_to_use = long(maxJpegMemory);
    d.progress.mgr.progress_monitor = onProgress;
    d.progress.cancel = &cancel;
    d.info.progress = &d.progress.mgr;
    d.source.bytes = &src;
    d.source.mgr = {nullptr, 0, initSource, fill, skip, jpeg_resync_to_restart, termSource};
    d.info.src = &d.source.mgr;
    jpeg_read_header(&d.info, TRUE);
}

// Nothing here may need destroying: a failure inside the library jumps out.
bool run(Decode& d, const ByteSource& src, DrawTarget& to)
{
    if (setjmp(d.errors.jump))
        return false;
    begin(d, src, to.cancel());
    const int w = int(d.info.image_width), h = int(d.info.image_height);
    if (std::int64_t(w) * h > maxPicturePixels)
        fail(j_common_ptr(&d.info), "dimensions too large");
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.scale_num = 1;
    d.info.scale_denom = scaleDenominator(w, h, reducedSize({w, h}, to.target()));
    // The library turns YCCK into CMYK, not into RGB: that step is ours.
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&d.info);
    const int ow = int(d.info.output_width), oh = int(d.info.output_height);
    BoxScaler& scaler = to.feed(ow, oh);
    d.rows.resize(size_t(ow) * 4 * batch);
    JSAMPROW pointers[batch];
    for (int i = 0; i < batch; ++i)
        pointers[i] = d.rows.data() + size_t(i) * size_t(ow) * 4;
    while (d.info.output_scanline < d.info.output_height) {
        const int y = int(d.info.output_scanline);
        const int n = int(jpeg_read_scanlines(&d.info, pointers, batch));
        for (int i = 0; i < n; ++i) {
            if (cmyk)
                cmykToBgrx(pointers[i], ow);
            scaler.addBgrRow(y + i, pointers[i], cmyk ? 4 : 3);
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}

namespace {

// The Orientation entry of IFD0 in an EXIF segment's TIFF data; none when the
// data is not TIFF or has no such entry. Every offset is checked against the
// segment, which is all that is read.
QImageIOHandler::Transformations exifTurn(const std::vector<std::uint8_t>& tiff)
{
    const size_t n = tiff.size();
    if (n < 8)
        return QImageIOHandler::TransformationNone;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return QImageIOHandler::TransformationNone;
    const auto u16 = [&](size_t at) { return little ? bytes::le16(&tiff[at]) : bytes::be16(&tiff[at]); };
    const auto u32 = [&](size_t at) { return little ? bytes::le32(&tiff[at]) : bytes::be32(&tiff[at]); };
    const std::uint64_t ifd = u32(4);
    if (u16(2) != 42 || ifd + 2 > n)
        return QImageIOHandler::TransformationNone;
    const std::uint32_t entries = u16(size_t(ifd));
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t at = ifd + 2 + std::uint64_t(i) * 12;
        if (at + 12 > n)
            break;
        if (u16(size_t(at)) == 0x0112 && u16(size_t(at) + 2) == 3)  // Orientation, a SHORT
            return bytes::turnOf(u16(size_t(at) + 8));
    }
    return QImageIOHandler::TransformationNone;
}

bool isFrameMarker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

}

JpegInfo readJpegInfo(const ByteSource& src)
{
    std::uint8_t head[4];
    bytes::readExactly(src, 0, head, 2);
    if (head[0] != 0xFF || head[1] != 0xD8)
        throw DecodeError{"not a JPEG file"};
    JpegInfo info;
    bool turnFound = false;
    std::uint64_t at = 2;
    for (int segments = 0;; ++segments) {
        if (segments > maxJpegSegments)
            throw DecodeError{"more than " + std::to_string(maxJpegSegments) + " segments before the frame header"};
        bytes::readExactly(src, at, head, 2);
        if (head[0] != 0xFF)
            throw DecodeError{"the JPEG header is damaged"};
        const std::uint8_t marker = head[1];
        if (marker == 0xFF) {  // a fill byte before the marker
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length of their own
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            throw DecodeError{"no frame header before the picture data"};
        bytes::readExactly(src, at + 2, head + 2, 2);
        const std::uint32_t length = bytes::be16(head + 2);
        if (length < 2)
            throw DecodeError{"the JPEG header is damaged"};
        if (isFrameMarker(marker)) {
            std::uint8_t frame[5];
            bytes::readExactly(src, at + 4, frame, sizeof frame);
            info.height = int(bytes::be16(frame + 1));
            info.width = int(bytes::be16(frame + 3));
            return info;
        }
        // The first EXIF segment's orientation; no more of it than its IFD0 needs.
        if (marker == 0xE1 && !turnFound && length >= 8) {
            std::uint8_t id[6];
            bytes::readExactly(src, at + 4, id, sizeof id);
            if (std::memcmp(id, "Exif\0\0", 6) == 0) {
                turnFound = true;
                std::vector<std::uint8_t> tiff(std::min<size_t>(length - 8, 4096));
                bytes::readExactly(src, at + 10, tiff.data(), tiff.size());
                info.turn = exifTurn(tiff);
            }
        }
        at += 2 + length;
    }
}

void decodeJpeg(const ByteSource& src, DrawTarget& to)
{
    Decode d;
    if (!run(d, src, to)) {
        if (d.errors.cancelled)
            throw Cancelled();
        if (d.errors.outOfMemory)
            throw std::bad_alloc();
        throw DecodeError{d.errors.message};
    }
}

// Never to Qt's reader, which fills what a damaged file lacks with grey.
const FormatRow jpegFormat{"jpeg", [](const QByteArray& head) { return beginsWith(head, "\xff\xd8\xff", 3); },
                           [](const ByteSource& src) {
                               const JpegInfo jpeg = readJpegInfo(src);
                               return turnedHeader(jpeg.width, jpeg.height, jpeg.turn);
                           },
                           [](const ByteSource& src, const PictureHeader&, DrawTarget& to) { decodeJpeg(src, to); }};

}
