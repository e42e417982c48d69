// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/jpeg.h"

#include "imaging/decode.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace imaging {

namespace {

struct Errors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool cutShort = false;
};

[[noreturn]] void onError(j_common_ptr info)
{
    auto* e = reinterpret_cast<Errors*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

void onMessage(j_common_ptr info, int level)
{
    // A file that ends early is filled with grey by the library: a failure here.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<Errors*>(info->err)->cutShort = true;
}

// Feeds the decoder from the file in small pieces, never the whole file at once.
struct Source {
    jpeg_source_mgr mgr;
    int fd;
    off_t offset = 0;
    JOCTET buffer[1 << 16];
};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fill(j_decompress_ptr info)
{
    auto* s = reinterpret_cast<Source*>(info->src);
    ssize_t got;
    do
        got = ::pread(s->fd, s->buffer, sizeof s->buffer, s->offset);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        static const JOCTET eoi[] = {0xFF, JPEG_EOI};
        s->mgr.next_input_byte = eoi;
        s->mgr.bytes_in_buffer = 2;
        return TRUE;
    }
    s->offset += got;
    s->mgr.next_input_byte = s->buffer;
    s->mgr.bytes_in_buffer = size_t(got);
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
    s->offset += off_t(size_t(n) - s->mgr.bytes_in_buffer);
    s->mgr.bytes_in_buffer = 0;
}

// Everything that must outlive a longjmp lives outside the function that jumps.
struct Decode {
    jpeg_decompress_struct info{};
    Errors errors;
    Source source;
    std::vector<std::uint8_t> rows;
    Decode() { info.err = jpeg_std_error(&errors.mgr); }
    ~Decode() { jpeg_destroy_decompress(&info); }
};

bool run(Decode& d, int fd, QSize atLeast, std::unique_ptr<BoxScaler>& scaler)
{
    if (setjmp(d.errors.jump))
        return false;
    d.errors.mgr.error_exit = onError;
    d.errors.mgr.emit_message = onMessage;
    jpeg_create_decompress(&d.info);
    d.source.fd = fd;
    d.source.mgr = {nullptr, 0, initSource, fill, skip, jpeg_resync_to_restart, termSource};
    d.info.src = &d.source.mgr;
    jpeg_read_header(&d.info, TRUE);
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK)
        return true;  // leaves scaler empty: Qt's reader converts these
    const int w = int(d.info.image_width), h = int(d.info.image_height);
    int denom = 8;
    while (denom > 1 && ((w + denom - 1) / denom < atLeast.width() || (h + denom - 1) / denom < atLeast.height()))
        denom /= 2;
    d.info.scale_num = 1;
    d.info.scale_denom = unsigned(denom);
    d.info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d.info);
    const int ow = int(d.info.output_width), oh = int(d.info.output_height);
    scaler = std::make_unique<BoxScaler>(ow, oh, reducedSize({ow, oh}, atLeast));
    constexpr int batch = 16;
    d.rows.resize(size_t(ow) * 4 * batch);
    JSAMPROW pointers[batch];
    for (int i = 0; i < batch; ++i)
        pointers[i] = d.rows.data() + size_t(i) * size_t(ow) * 4;
    while (d.info.output_scanline < d.info.output_height) {
        const int y = int(d.info.output_scanline);
        const int n = int(jpeg_read_scanlines(&d.info, pointers, batch));
        for (int i = 0; i < n; ++i)
            scaler->addBgrRow(y + i, pointers[i], 4);
        if (d.errors.cutShort)
            return false;
    }
    jpeg_finish_decompress(&d.info);
    return !d.errors.cutShort;
}

}

QImage decodeJpegReduced(int fd, QSize atLeast)
{
    Decode d;
    std::unique_ptr<BoxScaler> scaler;
    if (!run(d, fd, atLeast, scaler))
        throw DecodeError{d.errors.cutShort ? "the file ends too soon" : d.errors.message};
    if (!scaler)
        return {};
    return scaler->result();
}

}
