// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/jxl.h"

#include "formats.h"

#include "bytes.h"
#include "imaging/picture.h"
#include "imaging/workers.h"

#include <QColor>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <jxl/decode.h>

namespace imaging {

namespace {

[[noreturn]] void damaged() { throw DecodeError{"the picture data is damaged"}; }

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
using Decoder = std::unique_ptr<JxlDecoder, DecoderDeleter>;

Decoder makeDecoder()
{
    Decoder decoder(JxlDecoderCreate(nullptr));
    if (!decoder)
        throw std::bad_alloc();
    // Drawn as stored: the draw turns it upright as it turns every format.
    if (JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS)
        throw DecodeError{"the JPEG XL library refuses its settings"};
    return decoder;
}

JxlInfo infoOf(const JxlBasicInfo& basic)
{
    if (basic.xsize == 0 || basic.ysize == 0)
        throw DecodeError{"no pixels"};
    if (std::uint64_t(basic.xsize) * basic.ysize > std::uint64_t(maxPicturePixels))
        throw DecodeError{"dimensions too large"};
    JxlInfo info;
    info.width = int(basic.xsize);
    info.height = int(basic.ysize);
    info.turn = bytes::turnOf(std::uint32_t(basic.orientation));
    info.alpha = basic.alpha_bits != 0;
    info.xyb = !basic.uses_original_profile;
    info.animated = basic.have_animation;
    const auto refuse = [&info](const char* kind, std::int64_t bytes) {
        throw DecodeError{std::string("a ") + kind + " of " + std::to_string(info.width) + " x "
                          + std::to_string(info.height) + " needs " + std::to_string((bytes + (1 << 20) - 1) >> 20)
                          + " MB to decode, more than this program allows"};
    };
    const std::int64_t held = std::int64_t(info.width) * info.height * jxlAlphaBytesPerPixel;
    if (info.alpha && held > maxJxlHeldBytes)
        refuse("JPEG XL with transparency", held);
    const std::int64_t borders = jxlBorderBytes(info.width, info.height);
    if (info.xyb && borders > maxJxlBorderBytes)
        refuse("lossy JPEG XL", borders);
    return info;
}

// The basic info from the first `n` bytes; false where libjxl wants more.
bool basicInfoIn(const std::vector<std::uint8_t>& bytes, bool whole, JxlInfo& info)
{
    const Decoder decoder = makeDecoder();
    if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS)
        throw std::bad_alloc();
    JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size());
    if (whole)
        JxlDecoderCloseInput(decoder.get());
    switch (JxlDecoderProcessInput(decoder.get())) {
    case JXL_DEC_BASIC_INFO: {
        JxlBasicInfo basic;
        if (JxlDecoderGetBasicInfo(decoder.get(), &basic) != JXL_DEC_SUCCESS)
            damaged();
        info = infoOf(basic);
        return true;
    }
    case JXL_DEC_NEED_MORE_INPUT: return false;
    default: damaged();
    }
}

// Runs libjxl's parallel work on the program's workers, the calling thread
// taking its share. Between tasks it reads the cancel token: a superseded
// draw fails libjxl's call at once, and the caller then says why.
class Runner {
public:
    explicit Runner(const Cancel& cancel) : cancel_(cancel) {}

    static JxlParallelRetCode run(void* opaque, void* jxl, JxlParallelRunInit init, JxlParallelRunFunction func,
                                  std::uint32_t start, std::uint32_t end)
    {
        return static_cast<Runner*>(opaque)->runAll(jxl, init, func, start, end);
    }

private:
    JxlParallelRetCode runAll(void* jxl, JxlParallelRunInit init, JxlParallelRunFunction func, std::uint32_t start,
                              std::uint32_t end)
    {
        const std::uint32_t tasks = end - start;
        const int threads = int(std::min<std::uint32_t>(std::uint32_t(std::min(usableCores(), maxWorkers)), tasks));
        if (init(jxl, std::size_t(std::max(threads, 1))) != 0)
            return JXL_PARALLEL_RET_RUNNER_ERROR;
        try {
            shareOut("lumora-jxl", int(tasks), threads, [&](int i, int slot) {
                cancel_.check();
                func(jxl, start + std::uint32_t(i), std::size_t(slot));
            });
        } catch (...) {  // nothing may be thrown through libjxl
            return JXL_PARALLEL_RET_RUNNER_ERROR;
        }
        return 0;
    }

    Cancel cancel_;
};

// Where libjxl's rows go: converted to premultiplied ARGB on the thread that
// made them, then added to the scaler one at a time (it takes rows in any
// order). Nothing may be thrown back through libjxl: a failure is kept and
// thrown once its call has returned.
class Sink {
public:
    Sink(BoxScaler& scaler, bool alpha) : scaler_(&scaler), alpha_(alpha) {}

    // Rows from here on go to `scaler`, as none came before.
    void restart(BoxScaler& scaler)
    {
        scaler_ = &scaler;
        pixels_ = 0;
    }
    std::uint64_t pixels() const { return pixels_; }

    void setCallback(JxlDecoder* decoder)
    {
        // Floats: libjxl 0.7 streams its rows to a callback of them, where
        // for bytes it would first make the whole frame.
        const JxlPixelFormat format{4, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
        if (JxlDecoderSetMultithreadedImageOutCallback(decoder, &format, &Sink::init, &Sink::run, &Sink::done, this)
            != JXL_DEC_SUCCESS)
            damaged();
    }
    // Throws what a callback kept.
    void rethrow() const
    {
        if (failure_)
            std::rethrow_exception(failure_);
    }
    bool stopped() const { return stopped_; }

private:
    static void* init(void* opaque, std::size_t threads, std::size_t pixels)
    {
        auto& sink = *static_cast<Sink*>(opaque);
        try {
            sink.lines_.assign(threads, std::vector<std::uint32_t>(pixels));
        } catch (...) {
            sink.keep(std::current_exception());
            return nullptr;
        }
        return opaque;
    }
    // libjxl asks for an end to each frame's callbacks; the lines stay for the draw.
    static void done(void*) {}
    static void run(void* opaque, std::size_t thread, std::size_t x, std::size_t y, std::size_t count,
                    const void* pixels)
    {
        static_cast<Sink*>(opaque)->add(thread, int(x), int(y), int(count), static_cast<const float*>(pixels));
    }

    // A sample as libjxl makes a byte of it.
    static int level(float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

    void add(std::size_t thread, int x, int y, int count, const float* rgba)
    {
        if (stopped_ || thread >= lines_.size())
            return;
        std::uint32_t* line = lines_[thread].data();
        for (int i = 0; i < count; ++i, rgba += 4) {
            const QRgb p = qRgba(level(rgba[0]), level(rgba[1]), level(rgba[2]), alpha_ ? level(rgba[3]) : 255);
            line[i] = alpha_ ? qPremultiply(p) : p;
        }
        const std::lock_guard lock(mutex_);
        try {
            scaler_->addRow(y, line, x, count);
            pixels_ += std::uint64_t(count);
        } catch (...) {
            keep(std::current_exception());
        }
    }
    void keep(std::exception_ptr e)
    {
        if (!stopped_.exchange(true))
            failure_ = std::move(e);
    }

    BoxScaler* scaler_;
    bool alpha_;
    std::uint64_t pixels_ = 0;                       // added to the scaler, under the lock
    std::vector<std::vector<std::uint32_t>> lines_;  // one for each of libjxl's threads
    std::mutex mutex_;
    std::atomic<bool> stopped_{false};
    std::exception_ptr failure_;
};

// The file handed to libjxl a piece at a time: what it has not taken yet is
// kept and handed again with the next piece.
class Feed {
public:
    Feed(const ByteSource& src, JxlDecoder* decoder, std::size_t piece) : src_(src), decoder_(decoder), piece_(piece) {}

    // False when the file has no more to give.
    bool more()
    {
        const std::size_t left = decoder_ && !held_.empty() ? JxlDecoderReleaseInput(decoder_) : 0;
        held_.erase(held_.begin(), held_.end() - std::ptrdiff_t(left));
        const std::size_t kept = held_.size();
        held_.resize(kept + piece_);
        const std::size_t got = src_.read(at_, held_.data() + kept, piece_);
        held_.resize(kept + got);
        at_ += got;
        JxlDecoderSetInput(decoder_, held_.data(), held_.size());
        if (got < piece_)
            JxlDecoderCloseInput(decoder_);
        return got > 0;
    }

private:
    const ByteSource& src_;
    JxlDecoder* decoder_;
    std::size_t piece_;
    std::vector<std::uint8_t> held_;
    std::uint64_t at_ = 0;
};

}

JxlInfo readJxlInfo(const ByteSource& src)
{
    std::vector<std::uint8_t> bytes;
    // A code stream's header fits the first read; boxes before it may take more.
    for (const std::size_t upTo : {std::size_t(4) << 10, std::size_t(64) << 10, jxlHeaderBytes}) {
        const std::size_t had = bytes.size();
        bytes.resize(upTo);
        const std::size_t got = src.read(had, bytes.data() + had, upTo - had);
        bytes.resize(had + got);
        JxlInfo info;
        const bool whole = got < upTo - had;
        if (basicInfoIn(bytes, whole, info))
            return info;
        if (whole)
            throw DecodeError{"the file ends too soon"};
    }
    throw DecodeError{"no picture header in the first " + std::to_string(jxlHeaderBytes >> 10) + " KB of the file"};
}

void decodeJxl(const ByteSource& src, DrawTarget& to)
{
    const JxlInfo info = readJxlInfo(src);
    const Decoder decoder = makeDecoder();
    Runner runner(to.cancel());
    // Where each pixel of the target covers 8 x 8 of the picture or more, the
    // frame's 1:8 pass (DC) is all the target can show: libjxl hands it
    // upsampled, and the rest of the frame is never decoded. The upsampled
    // pass goes through the restoration filters at full size, whose border
    // rows libjxl keeps (jxlBorderBytes): there is no smaller way to have it.
    const QSize reduced = reducedSize({info.width, info.height}, to.target());
    const bool dcIsEnough
        = std::int64_t(reduced.width()) * 8 <= info.width && std::int64_t(reduced.height()) * 8 <= info.height;
    if (JxlDecoderSubscribeEvents(
            decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE | (dcIsEnough ? JXL_DEC_FRAME_PROGRESSION : 0))
            != JXL_DEC_SUCCESS
        || JxlDecoderSetParallelRunner(decoder.get(), &Runner::run, &runner) != JXL_DEC_SUCCESS)
        throw std::bad_alloc();
    if (dcIsEnough && JxlDecoderSetProgressiveDetail(decoder.get(), kDC) != JXL_DEC_SUCCESS)
        throw DecodeError{"the JPEG XL library refuses its settings"};
    Sink sink(to.feed(info.width, info.height), info.alpha);
    const std::uint64_t pixels = std::uint64_t(info.width) * std::uint64_t(info.height);
    const bool passFirst = dcIsEnough && info.xyb;
    Feed feed(src, decoder.get(), passFirst ? jxlPassPieceBytes(src.size()) : jxlFramePieceBytes(src.size()));
    feed.more();
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        to.cancel().check();
        sink.rethrow();
        switch (status) {
        case JXL_DEC_NEED_MORE_INPUT:
            if (!feed.more())
                throw DecodeError{"the file ends too soon"};
            break;
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo basic;
            if (JxlDecoderGetBasicInfo(decoder.get(), &basic) != JXL_DEC_SUCCESS
                || basic.xsize != std::uint32_t(info.width) || basic.ysize != std::uint32_t(info.height))
                damaged();
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: sink.setCallback(decoder.get()); break;
        case JXL_DEC_FRAME_PROGRESSION:
            if (JxlDecoderFlushImage(decoder.get()) == JXL_DEC_SUCCESS) {
                to.cancel().check();
                sink.rethrow();
                if (sink.pixels() == pixels)
                    return;
            }
            // Not all of it to be had at this pass: the whole frame, from a clear start.
            sink.restart(to.feed(info.width, info.height));
            break;
        // The first frame is all that is shown of an animation.
        case JXL_DEC_FULL_IMAGE: return;
        case JXL_DEC_SUCCESS: throw DecodeError{"no picture in the file"};
        default: damaged();
        }
    }
}

// Decoded by libjxl, fed to the box scaler as it puts out rows.
const FormatRow jxlFormat{"jxl",
                          [](const QByteArray& head) {
                              return beginsWith(head, "\xff\x0a", 2)
                                  || beginsWith(head, "\0\0\0\x0cJXL \x0d\x0a\x87\x0a", 12);
                          },
                          [](const ByteSource& src) {
                              const JxlInfo jxl = readJxlInfo(src);
                              return turnedHeader(jxl.width, jxl.height, jxl.turn);
                          },
                          [](const ByteSource& src, const PictureHeader&, DrawTarget& to) { decodeJxl(src, to); }};

}
