// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "fixtures.h"

#include "app/binding.h"
#include "tests/support/appwindow.h"
#include "tests/support/input.h"
#include "app/startup.h"
#include "window/frmpic.h"
#include "browse/browse.h"
#include "fs/dirscan.h"
#include "imaging/picture.h"
#include "imaging/workers.h"
#include "qt/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QThreadPool>
#include <QTimer>

#include <avif/avif.h>
#include <benchmark/benchmark.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <spng.h>
#include <webp/decode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <atomic>
#include <string_view>
#include <thread>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using runtime::detail::ImageWidget;

std::string self;  // this program, for the measuring processes it starts

// The window as the program starts it, painted once.
struct Window : testsupport::AppWindow {
    Window() { QApplication::processEvents(); }
    QWidget* widget(const runtime::Control& c) const { return c.impl()->widget(); }
    ImageWidget* image() const { return static_cast<ImageWidget*>(widget(frm.Image1)); }
};

// Runs the event loop until `done` holds, woken by each finished draw, ahead
// ones too; false when a minute passed first. Nothing sleeps: the loop waits
// for events.
template <typename Done>
bool runUntil(ImageWidget* image, Done done)
{
    const QDeadlineTimer deadline(60000, Qt::PreciseTimer);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QObject::connect(image, &ImageWidget::settled, &loop, &QEventLoop::quit);
        QObject::connect(&image->drawer(), &runtime::detail::Drawer::aheadEnded, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(deadline.remainingTime()), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Until no draw runs or waits.
bool settle(ImageWidget* image)
{
    return runUntil(image, [image] { return !image->busy(); });
}

// Until the picture of `path` is the one drawn and nothing else is on its way.
bool showsFile(ImageWidget* image, const std::string& path)
{
    return runUntil(
        image, [&] { return !image->busy() && !image->picture().empty() && image->picture().data()->name() == path; });
}

// Until nothing is being drawn ahead either.
bool quiet(ImageWidget* image)
{
    return runUntil(image, [image] { return !image->busy() && image->drawer().drawingAhead() == 0; });
}

// Lets the event loop run for `ms`, as it does between a user's key presses.
void runFor(qint64 ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(int(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double msSince(const QElapsedTimer& clock, qint64 startNs) { return double(clock.nsecsElapsed() - startNs) / 1e6; }

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void select(window::frmPic& frm, const std::string& path)
{
    frm.Combo1.ListIndex(3);
    frm.Dir1.Path(folderOf(path));
    for (int i = 0; i < frm.File1.ListCount(); ++i)
        if (frm.File1.List(i) == nameOf(path))
            return frm.File1.ListIndex(i);
    std::abort();
}

// Selects `path` (which draws it) and waits until it is shown.
bool show(Window& w, const std::string& path)
{
    select(w.frm, path);
    return showsFile(w.image(), w.frm.Dir1.Path() + "/" + nameOf(path));
}

// The folder of a walk open in the file list, the list focused, nothing selected yet.
void openWalk(Window& w, const std::string& folder)
{
    w.frm.Combo1.ListIndex(3);
    w.frm.Dir1.Path(folder);
    w.widget(w.frm.File1)->setFocus();
}

// Back to the walk's first file, shown.
bool toFirst(Window& w)
{
    w.frm.File1.ListIndex(0);
    return showsFile(w.image(), w.frm.Dir1.Path() + "/" + w.frm.File1.List(0));
}

// One press of Down as the user gives it (to the window), until the next file is shown.
bool stepDown(Window& w)
{
    const int next = w.frm.File1.ListIndex() + 1;
    testsupport::press(w.window(), Qt::Key_Down);
    return showsFile(w.image(), w.frm.Dir1.Path() + "/" + w.frm.File1.List(next));
}

// --- big folder ---

void BigFolder_Lumora(benchmark::State& state)
{
    const std::string big = fixtures::bigFolder();
    Window w;
    QWidget* list = w.widget(w.frm.File1);
    for (auto _ : state) {
        w.frm.File1.Path(big);
        list->repaint();
    }
    state.counters["entries"] = w.frm.File1.ListCount();
}

void BigFolder_Floor(benchmark::State& state)
{
    const std::string big = fixtures::bigFolder();
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR* d = ::opendir(big.c_str());
        while (dirent* e = ::readdir(d)) {
            const size_t n = strlen(e->d_name);
            if (n > 4 && (strcasecmp(e->d_name + n - 4, ".bmp") == 0 || strcasecmp(e->d_name + n - 4, ".gif") == 0))
                names.emplace_back(e->d_name, n);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
}

void BigFolder_Stock(benchmark::State& state)
{
    const QString big = QString::fromStdString(fixtures::bigFolder());
    QListWidget list;
    list.resize(161, 227);
    list.show();
    for (auto _ : state) {
        list.clear();
        list.addItems(QDir(big).entryList({"*.bmp", "*.gif"}, QDir::Files, QDir::Name | QDir::IgnoreCase));
        list.repaint();
    }
}

// --- picture ---

// The header step alone, in a process of its own: writes why the program
// refuses the file, or nothing.
[[noreturn]] void headerChild(const std::string& path)
{
    try {
        imaging::loadPicture(path);
    } catch (const std::exception& e) {
        std::printf("refused: %s", e.what());
    }
    std::fflush(stdout);
    std::_Exit(0);
}

// Why the program does not show the file, where it stops at its header: a
// case of such a file says so and times nothing. Empty where the header is
// read. Asked of a process of its own, since a library may abort on a file
// rather than fail, and the run would end with it.
std::string refusal(const std::string& path)
{
    int out[2];
    if (::pipe(out) != 0)
        return "no pipe for the header's process";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(self.c_str(), self.c_str(), "--header-child", path.c_str(), nullptr);
        std::_Exit(127);
    }
    ::close(out[1]);
    std::string why;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        why.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return std::string("aborted: the program ends on the file's header (") + strsignal(WTERMSIG(status)) + ")";
    return why;
}

void Picture_Lumora(benchmark::State& state, std::string kind, int w, int h)
{
    const std::string path = fixtures::picture(kind, w, h);
    if (const std::string why = refusal(path); !why.empty())
        return state.SkipWithError(why.c_str());
    int draws = 0;
    Window win;
    ImageWidget* image = win.image();
    // Its neighbours in the fixtures' folder are drawn ahead once it shows:
    // the clicks are timed once that is done.
    if (!show(win, path) || !quiet(image))
        return state.SkipWithError("the picture did not show");
    QObject::connect(image, &ImageWidget::settled, [&] { ++draws; });
    const std::uint64_t begunBefore = image->drawer().begun();
    // A file nothing was done to since its last draw is shown from the drawer's
    // kept pictures: each click is on a file written to since (its modification
    // time a nanosecond on), so that each is drawn.
    timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    for (auto _ : state) {
        ++times[1].tv_nsec;
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
            state.SkipWithError("cannot set the picture's time");
            break;
        }
        browse::File1_Click(win.frm);
        if (!settle(image)) {
            state.SkipWithError("the draw did not finish within a minute");
            break;
        }
    }
    // A click that drew nothing would time nothing.
    if (draws < state.iterations() || image->drawer().begun() - begunBefore < std::uint64_t(state.iterations())
        || win.frm.Image1.Picture().Width() != w || image->shown().isNull())
        state.SkipWithError("the picture did not show, or was not drawn at each click");
}

// Reading the file's bytes from the page cache.
void Picture_Floor(benchmark::State& state, std::string kind, int w, int h)
{
    const std::string path = fixtures::picture(kind, w, h);
    std::vector<char> buf;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        buf.resize(size_t(size));
        ::pread(fd, buf.data(), buf.size(), 0);
        ::close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
}

// libspng's row decode of the file into its own 8-bit format, unscaled: what
// a decoder on zlib's inflate streams rows at. Ours inflates with ISA-L and
// goes under it.
void Picture_PngFloor(benchmark::State& state, std::string kind, int w, int h)
{
    const std::string path = fixtures::picture(kind, w, h);
    std::vector<unsigned char> row;
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_file(ctx, file);
        spng_ihdr ihdr{};
        size_t size = 0;
        int error = spng_get_ihdr(ctx, &ihdr);
        if (!error && ihdr.bit_depth != 8)
            error = SPNG_EBIT_DEPTH;
        if (!error)
            error = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
        if (!error) {
            row.resize(size / ihdr.height);
            error = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
        }
        while (!error)
            error = spng_decode_row(ctx, row.data(), row.size());
        benchmark::DoNotOptimize(row.data());
        spng_ctx_free(ctx);
        std::fclose(file);
        if (error != SPNG_EOI) {
            state.SkipWithError(spng_strerror(error));
            break;
        }
    }
}

// libwebp's own decode of the file, scaled by the library to the picture's
// size with its second thread, from the bytes read into memory: the parsing
// of the coded data on one thread, which no viewer that hands WebP to
// libwebp goes below.
void Picture_WebpFloor(benchmark::State& state, std::string kind, int w, int h)
{
    const std::string path = fixtures::picture(kind, w, h);
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> out(size_t(185) * 249 * 4);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        bytes.resize(size_t(::lseek(fd, 0, SEEK_END)));
        const bool read = ::pread(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
        ::close(fd);
        WebPDecoderConfig config;
        WebPInitDecoderConfig(&config);
        config.output.colorspace = MODE_BGRA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = out.data();
        config.output.u.RGBA.stride = 185 * 4;
        config.output.u.RGBA.size = out.size();
        config.options.use_scaling = 1;
        config.options.scaled_width = 185;
        config.options.scaled_height = 249;
        config.options.use_threads = 1;
        if (!read || WebPDecode(bytes.data(), bytes.size(), &config) != VP8_STATUS_OK) {
            state.SkipWithError("libwebp refused the file");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void Picture_Stock(benchmark::State& state, std::string kind, int w, int h)
{
    const QString path = QString::fromStdString(fixtures::picture(kind, w, h));
    QImageReader::setAllocationLimit(128);  // the stock limit, as a program of its own would have it
    for (auto _ : state) {
        QImageReader reader(path);
        QImage img = reader.read();
        if (img.isNull()) {
            state.SkipWithError(qPrintable("stock Qt refuses it: " + reader.errorString()));
            break;
        }
        benchmark::DoNotOptimize(img.scaled(185, 249, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).constBits());
    }
}

// --- JPEG XL, HEIC and AVIF: no stock Qt reader, so their stock column is
// what a viewer with a plug-in for them does: the library's own whole decode
// at full size to 8-bit RGB(A), then Qt's smooth scale. ---

bool readWhole(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bytes.resize(size_t(::lseek(fd, 0, SEEK_END)));
    const bool read = ::pread(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
    ::close(fd);
    return read;
}

void smoothScale(const QImage& whole)
{
    benchmark::DoNotOptimize(whole.scaled(185, 249, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).constBits());
}

struct JxlDecoderFree {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};

// libjxl's decode of `bytes` into `pixels` at full size, 8 bits a sample, on
// its own thread pool; at the frame's 1:8 pass (DC), upsampled by libjxl, and
// no further where `dcOnly`. The format it was asked for is left in `format`.
bool decodeJxlWhole(const std::vector<std::uint8_t>& bytes, void* runner, bool dcOnly,
                    std::vector<std::uint8_t>& pixels, JxlPixelFormat& format, JxlBasicInfo& info)
{
    const std::unique_ptr<JxlDecoder, JxlDecoderFree> decoder(JxlDecoderCreate(nullptr));
    JxlDecoder* d = decoder.get();
    const int events = JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE | (dcOnly ? JXL_DEC_FRAME_PROGRESSION : 0);
    if (!d || JxlDecoderSubscribeEvents(d, events) != JXL_DEC_SUCCESS
        || JxlDecoderSetParallelRunner(d, JxlThreadParallelRunner, runner) != JXL_DEC_SUCCESS
        || (dcOnly && JxlDecoderSetProgressiveDetail(d, kDC) != JXL_DEC_SUCCESS))
        return false;
    JxlDecoderSetInput(d, bytes.data(), bytes.size());
    JxlDecoderCloseInput(d);
    for (;;) {
        switch (JxlDecoderProcessInput(d)) {
        case JXL_DEC_BASIC_INFO:
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS)
                return false;
            format = {info.alpha_bits ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t size = 0;
            if (JxlDecoderImageOutBufferSize(d, &format, &size) != JXL_DEC_SUCCESS)
                return false;
            pixels.resize(size);
            if (JxlDecoderSetImageOutBuffer(d, &format, pixels.data(), size) != JXL_DEC_SUCCESS)
                return false;
            break;
        }
        case JXL_DEC_FRAME_PROGRESSION: return JxlDecoderFlushImage(d) == JXL_DEC_SUCCESS;
        case JXL_DEC_FULL_IMAGE: return true;
        default: return false;
        }
    }
}

struct JxlRunner {
    JxlRunner() : runner(JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads())) {}
    ~JxlRunner() { JxlThreadParallelRunnerDestroy(runner); }
    void* runner;
};

// libjxl on the file as read each time: the whole frame at full size, then
// Qt's smooth scale; or where `dcOnly` as far as the frame's 1:8 pass, all
// that a target of an eighth the size or less can show, upsampled to full
// size by libjxl and not scaled.
void runLibjxl(benchmark::State& state, const std::string& kind, int w, int h, bool dcOnly)
{
    const std::string path = fixtures::picture(kind, w, h);
    std::vector<std::uint8_t> bytes, pixels;
    const JxlRunner pool;
    for (auto _ : state) {
        JxlPixelFormat format{};
        JxlBasicInfo info{};
        if (!readWhole(path, bytes) || !decodeJxlWhole(bytes, pool.runner, dcOnly, pixels, format, info)) {
            state.SkipWithError("libjxl refused the file");
            break;
        }
        if (dcOnly) {
            benchmark::DoNotOptimize(pixels.data());
            continue;
        }
        const bool alpha = format.num_channels == 4;
        smoothScale(QImage(pixels.data(), int(info.xsize), int(info.ysize), int(info.xsize * format.num_channels),
                           alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888));
    }
}

void Picture_JxlWhole(benchmark::State& state, std::string kind, int w, int h) { runLibjxl(state, kind, w, h, false); }

void Picture_JxlDcFloor(benchmark::State& state, std::string kind, int w, int h) { runLibjxl(state, kind, w, h, true); }

struct HeifFree {
    void operator()(heif_context* p) const { heif_context_free(p); }
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
    void operator()(heif_image* p) const { heif_image_release(p); }
};

// libheif's decode of the primary image, its default threads, in the
// colour space and chroma asked for: "undefined" is what the library makes
// without a conversion asked of it.
std::unique_ptr<heif_image, HeifFree> decodeHeifWhole(const std::vector<std::uint8_t>& bytes, heif_colorspace space,
                                                      heif_chroma chroma)
{
    const std::unique_ptr<heif_context, HeifFree> context(heif_context_alloc());
    heif_image_handle* handle = nullptr;
    if (!context
        || heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code
            != heif_error_Ok
        || heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return nullptr;
    const std::unique_ptr<heif_image_handle, HeifFree> primary(handle);
    heif_image* decoded = nullptr;
    if (heif_decode_image(primary.get(), &decoded, space, chroma, nullptr).code != heif_error_Ok)
        return nullptr;
    return std::unique_ptr<heif_image, HeifFree>(decoded);
}

// Interleaved 8-bit RGB at full size, then Qt's smooth scale.
void Picture_HeicWhole(benchmark::State& state, std::string kind, int w, int h)
{
    const std::string path = fixtures::picture(kind, w, h);
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        const auto img = readWhole(path, bytes)
            ? decodeHeifWhole(bytes, heif_colorspace_RGB, heif_chroma_interleaved_RGB)
            : nullptr;
        int stride = 0;
        const std::uint8_t* rgb
            = img ? heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride) : nullptr;
        if (!rgb) {
            state.SkipWithError("libheif refused the file");
            break;
        }
        smoothScale(QImage(rgb, heif_image_get_width(img.get(), heif_channel_interleaved),
                           heif_image_get_height(img.get(), heif_channel_interleaved), stride, QImage::Format_RGB888));
    }
}

// libheif's decode alone, in the planes it makes without a conversion asked of it.
void Picture_HeicFloor(benchmark::State& state, std::string kind, int w, int h)
{
    const std::string path = fixtures::picture(kind, w, h);
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        const auto img = readWhole(path, bytes)
            ? decodeHeifWhole(bytes, heif_colorspace_undefined, heif_chroma_undefined)
            : nullptr;
        if (!img) {
            state.SkipWithError("libheif refused the file");
            break;
        }
        benchmark::DoNotOptimize(img.get());
    }
}

struct AvifFree {
    void operator()(avifDecoder* p) const { avifDecoderDestroy(p); }
    void operator()(avifImage* p) const { avifImageDestroy(p); }
};

// libavif's read of the file in memory into `image`: its defaults (one
// thread) but the codec, dav1d, named as the program names it.
bool decodeAvifWhole(const std::vector<std::uint8_t>& bytes, avifImage* image)
{
    const std::unique_ptr<avifDecoder, AvifFree> decoder(avifDecoderCreate());
    if (!decoder)
        return false;
    decoder->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
    return avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size()) == AVIF_RESULT_OK
        && avifDecoderRead(decoder.get(), image) == AVIF_RESULT_OK;
}

// 8-bit RGBA at full size by libavif's own conversion with its defaults, then Qt's smooth scale.
void Picture_AvifWhole(benchmark::State& state, std::string kind, int w, int h)
{
    const std::string path = fixtures::picture(kind, w, h);
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        const std::unique_ptr<avifImage, AvifFree> image(avifImageCreateEmpty());
        if (!readWhole(path, bytes) || !decodeAvifWhole(bytes, image.get())) {
            state.SkipWithError("libavif refused the file");
            break;
        }
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image.get());
        rgb.depth = 8;
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        avifRGBImageAllocatePixels(&rgb);
        const bool converted = avifImageYUVToRGB(image.get(), &rgb) == AVIF_RESULT_OK;
        if (converted)
            smoothScale(
                QImage(rgb.pixels, int(rgb.width), int(rgb.height), int(rgb.rowBytes), QImage::Format_RGBA8888));
        avifRGBImageFreePixels(&rgb);
        if (!converted) {
            state.SkipWithError("libavif did not convert the picture");
            break;
        }
    }
}

// libavif's decode alone, into its planes of luma and chroma.
void Picture_AvifFloor(benchmark::State& state, std::string kind, int w, int h)
{
    const std::string path = fixtures::picture(kind, w, h);
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        const std::unique_ptr<avifImage, AvifFree> image(avifImageCreateEmpty());
        if (!readWhole(path, bytes) || !decodeAvifWhole(bytes, image.get())) {
            state.SkipWithError("libavif refused the file");
            break;
        }
        benchmark::DoNotOptimize(image->yuvPlanes[AVIF_CHAN_Y]);
    }
}

using CaseFunction = void (*)(benchmark::State&, std::string, int, int);

// Each format's floor; none for lossless JPEG XL, whose decode has no pass
// short of the whole picture and nothing of its own to do without.
CaseFunction floorOf(const std::string& kind)
{
    if (kind == "png")
        return Picture_PngFloor;
    if (kind.rfind("webp", 0) == 0)
        return Picture_WebpFloor;
    if (kind == "jxl")
        return Picture_JxlDcFloor;
    if (kind == "jxl-lossless")
        return nullptr;
    if (kind == "heic")
        return Picture_HeicFloor;
    if (kind == "avif")
        return Picture_AvifFloor;
    return Picture_Floor;
}

CaseFunction stockOf(const std::string& kind)
{
    if (kind.rfind("jxl", 0) == 0)
        return Picture_JxlWhole;
    if (kind == "heic")
        return Picture_HeicWhole;
    if (kind == "avif")
        return Picture_AvifWhole;
    return Picture_Stock;
}

// --- walk ---

void Walk_Lumora(benchmark::State& state)
{
    const std::string folder = fixtures::pictureFolder("jpeg", 201, 4000, 3000);
    Window w;
    QWidget* image = w.image();
    openWalk(w, folder);
    for (auto _ : state) {
        state.PauseTiming();
        const bool first = toFirst(w);
        state.ResumeTiming();
        bool shown = first;
        for (int i = 0; i < 200 && shown; ++i) {
            shown = stepDown(w);
            image->repaint();
        }
        if (!shown) {
            state.SkipWithError("a picture of the walk did not show");
            break;
        }
    }
    if (w.frm.File1.ListIndex() != 200)
        state.SkipWithError("the walk did not reach the end");
    state.counters["steps"] = 200;
}

// The longest time the event loop went without running a 1 ms timer.
class TickGaps : public QObject {
public:
    TickGaps()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        last_ = clock_.nsecsElapsed();
        timer_.start();
    }
    // Up to now, counting the stretch since the last tick.
    double longestMs() const { return double(std::max(longest_, clock_.nsecsElapsed() - last_)) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

// The walk through a folder of one format, with the event loop watched
// meanwhile. Each file a copy, each walk a window of its own: every step is to
// a file not drawn before, though it may have been drawn ahead.
constexpr int stallSteps = 40;
void Stall_Lumora(benchmark::State& state, std::string kind)
{
    const std::string folder = fixtures::pictureFolder(kind, stallSteps + 1, 4000, 3000);
    Window w;
    openWalk(w, folder);
    std::vector<double> steps;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool first = toFirst(w);
        state.ResumeTiming();
        TickGaps gaps;
        QElapsedTimer clock;
        clock.start();
        bool shown = first;
        for (int i = 0; i < stallSteps && shown; ++i) {
            const qint64 start = clock.nsecsElapsed();
            shown = stepDown(w);
            steps.push_back(msSince(clock, start));
        }
        longest = std::max(longest, gaps.longestMs());
        if (!shown) {
            state.SkipWithError("a picture of the walk did not show");
            break;
        }
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["median_step_ms"] = median(steps);
}

// Down held: 20 presses 30 ms apart, the event loop running between them. Timed
// from the last press until its picture is the one shown.
void Held_Lumora(benchmark::State& state, std::string kind)
{
    const std::string folder = fixtures::pictureFolder(kind, stallSteps + 1, 4000, 3000);
    Window w;
    openWalk(w, folder);
    std::vector<double> steps, afterLast;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        bool shown = toFirst(w);
        for (int i = 0; i < 5 && shown; ++i) {
            const qint64 start = clock.nsecsElapsed();
            shown = stepDown(w);
            steps.push_back(msSince(clock, start));
        }
        shown = shown && toFirst(w);
        const qint64 start = clock.nsecsElapsed();
        // Each press at its time, as a keyboard repeats, however late the previous one was handled.
        for (int i = 0; i < 20 && shown; ++i) {
            runFor((start + i * 30'000'000 - clock.nsecsElapsed()) / 1'000'000);
            testsupport::press(w.window(), Qt::Key_Down);
        }
        const qint64 last = clock.nsecsElapsed();
        shown = shown && showsFile(w.image(), w.frm.Dir1.Path() + "/" + w.frm.File1.List(20));
        if (!shown || w.frm.File1.ListIndex() != 20) {
            state.SkipWithError("the last picture of the held key did not show");
            break;
        }
        afterLast.push_back(msSince(clock, last));
        state.SetIterationTime(afterLast.back() / 1000);
    }
    state.counters["after_last_ms"] = median(afterLast);
    state.counters["step_ms"] = median(steps);
}

// --- start-up ---

// Builds the stock widgets a plain Qt program would show for the same window.
std::unique_ptr<QWidget> stockWindow()
{
    auto top = std::make_unique<QWidget>();
    top->setFixedSize(577, 319);
    auto* drive = new QComboBox(top.get());
    auto* dirs = new QListWidget(top.get());
    auto* files = new QListWidget(top.get());
    auto* filter = new QComboBox(top.get());
    filter->setEditable(true);
    for (const char* item : {"*.bmp;*.gif", "*.bmp", "*.gif", "*.*"})
        filter->addItem(item);
    auto* frame1 = new QFrame(top.get());
    auto* frame2 = new QFrame(top.get());
    for (const char* c : {"Bold", "BackGround", "Font"})
        new QCheckBox(c, frame1);
    new QCheckBox("FontSize", top.get());
    new QRadioButton("Advanced", frame2);
    new QRadioButton("Classic", frame2);
    new QPushButton("EXIT", top.get());
    new QPushButton(top.get());
    new QLabel(top.get());
    drive->addItems({"/"});
    dirs->addItems(QDir::current().entryList(QDir::Dirs | QDir::NoDotAndDotDot));
    files->addItems(QDir::current().entryList({"*.bmp", "*.gif"}, QDir::Files));
    return top;
}

// Ends the process once the window has been painted for the first time.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            QMetaObject::invokeMethod(
                this, [] { std::_Exit(0); }, Qt::QueuedConnection);
        return false;
    }
};

// A whole program, from its entry to its window's first paint.
[[noreturn]] void startupChild(const std::string& which, char* argv0)
{
    int argc = 1;
    char* argv[] = {argv0, nullptr};
    QApplication qapp(argc, argv);
    FirstPaint watch;
    std::unique_ptr<runtime::Form> form;
    std::unique_ptr<QWidget> stock;
    QWidget* window;
    if (which == "lumora") {
        runtime::prepare(app::project());
        form = app::createFrmPic();
        form->raiseLoad();
        window = form->impl().window();
        window->installEventFilter(&watch);
        form->Show();
    } else {
        stock = stockWindow();
        window = stock.get();
        window->installEventFilter(&watch);
        window->show();
    }
    qapp.exec();
    std::_Exit(1);
}

void Startup(benchmark::State& state, const char* which)
{
    const std::string arg = std::string("--startup-child=") + which;
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(self.c_str(), self.c_str(), arg.c_str(), nullptr);
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not reach its first paint");
            break;
        }
    }
}

// --- the header ---

// LoadPicture on the GUI thread: the open, the checks and the header, all a
// click waits for before the draw goes to its thread. Refused or not, the
// time is what counts.
void Header_Lumora(benchmark::State& state, std::string path)
{
    bool refused = false;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(imaging::loadPicture(path));
        } catch (const std::exception&) {
            refused = true;
        }
    }
    state.SetLabel(refused ? "refused" : "loaded");
}

// The longest LoadPicture over every picture file the tests keep (the fuzz
// seeds and the regressions): each file timed once an iteration.
void Header_Files(benchmark::State& state)
{
    std::vector<std::string> files;
    for (const char* folder : {"seeds", "seeds-load", "regressions"}) {
        const QDir d(QStringLiteral(LUMORA_SOURCE_DIR "/tests/fuzz/") + folder);
        for (const QString& name : d.entryList(QDir::Files))
            files.push_back(QFile::encodeName(d.filePath(name)).toStdString());
    }
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        double longest = 0;
        for (const std::string& path : files) {
            const qint64 start = clock.nsecsElapsed();
            try {
                benchmark::DoNotOptimize(imaging::loadPicture(path));
            } catch (const std::exception&) {
            }
            longest = std::max(longest, msSince(clock, start));
        }
        state.SetIterationTime(longest / 1000);
    }
    state.SetLabel(std::to_string(files.size()) + " files");
}

// --- memory ---

long statusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(strlen(field)));
    return -1;
}

// Moves the file's modification time on, as a write would.
bool touch(const std::string& path) { return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0; }

// Shows a small picture, then a big one of the same kind, in a process of its
// own: a peak left in the allocator by one picture would hide the next one's.
// Writes what it measured to its output.
[[noreturn]] void memoryChild(const std::string& small, const std::string& big, char* argv0)
{
    int argc = 1;
    char* argv[] = {argv0, nullptr};
    QApplication qapp(argc, argv);
    runtime::prepare(app::project());
    Window w;
    // The big one, the small one's neighbour, is drawn ahead once the small
    // one shows: once that is done, it is written to, so that it is drawn again.
    if (!show(w, small) || !quiet(w.image()) || !touch(big))
        std::_Exit(2);
    const long afterSmall = statusKb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
    const long idle = statusKb("VmRSS:");
    if (!show(w, big))
        std::_Exit(3);
    const long peakOverIdle = statusKb("VmHWM:") - idle;
    const long afterBig = statusKb("VmRSS:");
    std::printf("%ld %ld %ld\n", afterSmall, afterBig - afterSmall, peakOverIdle);
    std::fflush(stdout);
    std::_Exit(0);
}

// Down held through a folder of 48-MP pictures, `presses` presses 33 ms
// apart, from the first picture shown until the last one is and nothing is
// drawn ahead any more. Writes the peak over idle.
[[noreturn]] void heldMemoryChild(const std::string& folder, int presses, char* argv0)
{
    int argc = 1;
    char* argv[] = {argv0, nullptr};
    QApplication qapp(argc, argv);
    runtime::prepare(app::project());
    Window w;
    openWalk(w, folder);
    if (!toFirst(w) || !quiet(w.image()))
        std::_Exit(2);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long idle = statusKb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < presses; ++i) {
        runFor((i * 33'000'000 - clock.nsecsElapsed()) / 1'000'000);
        testsupport::press(w.window(), Qt::Key_Down);
    }
    if (!showsFile(w.image(), w.frm.Dir1.Path() + "/" + w.frm.File1.List(presses)) || !quiet(w.image()))
        std::_Exit(3);
    std::printf("0 0 %ld\n", statusKb("VmHWM:") - idle);
    std::fflush(stdout);
    std::_Exit(0);
}

// A big TIFF's draw in miniature: four tasks handed to threads and waited for,
// on the program's workers, on Qt's pool, and on a thread made for each.
constexpr int handedTasks = 4;

void Handoff_Lumora(benchmark::State& state)
{
    std::atomic<int> done{0};
    for (auto _ : state) {
        imaging::Crew crew;
        for (int i = 0; i < handedTasks; ++i)
            if (!crew.start("lumora-bench", [&] { ++done; }))
                state.SkipWithError("no worker");
    }
    benchmark::DoNotOptimize(done.load());
}

void Handoff_QtPool(benchmark::State& state)
{
    std::atomic<int> done{0};
    QThreadPool& pool = *QThreadPool::globalInstance();
    for (auto _ : state) {
        for (int i = 0; i < handedTasks; ++i)
            pool.start([&] { ++done; });
        pool.waitForDone();
    }
    benchmark::DoNotOptimize(done.load());
}

void Handoff_Threads(benchmark::State& state)
{
    std::atomic<int> done{0};
    for (auto _ : state) {
        std::thread threads[handedTasks];
        for (std::thread& t : threads)
            t = std::thread([&] { ++done; });
        for (std::thread& t : threads)
            t.join();
    }
    benchmark::DoNotOptimize(done.load());
}

constexpr int heldMemoryPresses = 11;

// `held`: Down held through a folder of them rather than one big picture shown.
void Memory_Lumora(benchmark::State& state, std::string kind, bool held, int w, int h)
{
    std::string folder, small, big;
    if (held) {
        folder = fixtures::pictureFolder(kind, heldMemoryPresses + 1, w, h);
    } else {
        // In a folder of their own, so that no other picture is drawn ahead.
        folder = fixtures::root() + "/memory-" + kind + "-" + std::to_string(w) + "x" + std::to_string(h);
        small = folder + "/small";
        big = folder + "/big";
        ::mkdir(folder.c_str(), 0755);
        ::link(fixtures::picture(kind, 400, 300).c_str(), small.c_str());
        ::link(fixtures::picture(kind, w, h).c_str(), big.c_str());
        if (const std::string why = refusal(big); !why.empty())
            return state.SkipWithError(why.c_str());
    }
    long afterSmall = 0, growth = 0, peakOverIdle = 0;
    for (auto _ : state) {
        int out[2];
        if (::pipe(out) != 0)
            return state.SkipWithError("no pipe for the measuring process");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            if (held)
                ::execl(self.c_str(), self.c_str(), "--held-memory-child", folder.c_str(), nullptr);
            else
                ::execl(self.c_str(), self.c_str(), "--memory-child", small.c_str(), big.c_str(), nullptr);
            std::_Exit(127);
        }
        ::close(out[1]);
        FILE* from = ::fdopen(out[0], "r");
        const int got = std::fscanf(from, "%ld %ld %ld", &afterSmall, &growth, &peakOverIdle);
        std::fclose(from);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (got != 3 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the measuring process did not show both pictures");
            break;
        }
    }
    state.counters["rss_small_kb"] = double(afterSmall);
    state.counters["rss_growth_kb"] = double(growth);
    state.counters["peak_over_idle_kb"] = double(peakOverIdle);
}

// Whether to colour the table, chosen as the library chooses for its own console reporter:
// --benchmark_color (or BENCHMARK_COLOR), "auto" meaning only on a terminal. A reporter
// passed to RunSpecifiedBenchmarks keeps the options it was made with, and
// ConsoleReporter's default is colour on, whatever the flag says.
bool wantColour(int argc, char** argv)
{
    const char* env = std::getenv("BENCHMARK_COLOR");
    std::string value = env ? env : "auto";
    const std::string_view flag = "--benchmark_color=";
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with(flag))
            value = argv[i] + flag.size();
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    if (value == "auto") {
        const char* term = std::getenv("TERM");
        return isatty(STDOUT_FILENO) && term && std::string_view(term) != "dumb";
    }
    for (const char* no : {"false", "no", "off", "0", "f", "n"})
        if (value == no)
            return false;
    return true;
}

// What a case aims at: at most `overFloor` times its floor, at least `overStock`
// times as fast as stock Qt; 0 where it has no such aim.
struct Target {
    double overFloor = 0, overStock = 0;
};

const std::map<std::string, Target> targets = {
    {"big_folder", {1.5, 5}},
    {"picture/bmp24-4000x3000", {2, 2.5}},
    {"picture/bmp8-4000x3000", {0, 1}},
    {"picture/gif-4000x3000", {0, 2}},
    {"picture/jpeg-4000x3000", {0, 2.5}},
    {"picture/png-4000x3000", {1.1, 1.5}},
    {"picture/tiff-strips-4000x3000", {0, 1.5}},
    {"picture/tiff-tiles-4000x3000", {0, 1.5}},
    {"picture/tiff-one-strip-4000x3000", {0, 1}},  // one strip is one worker's
    {"picture/webp-4000x3000", {0, 2}},
    {"picture/webp-light-4000x3000", {0, 2}},
    // Against the library's own whole decode and Qt's smooth scale.
    {"picture/jxl-4000x3000", {0, 4}},
    {"picture/jxl-lossless-4000x3000", {0, 1}},
    {"picture/heic-4000x3000", {0, 1.5}},
    {"picture/avif-4000x3000", {0, 1.5}},
    {"startup", {0, 1 / 1.25}},  // at most 1.25 x stock's time
};

// Keeps each case's median so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.error_occurred) {
                if (r.error_message.rfind("refused: ", 0) == 0 || r.error_message.rfind("aborted: ", 0) == 0)
                    refused_[name] = r.error_message;
                else
                    failed_.insert(name);
                continue;
            }
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || r.repetitions <= 1) {
                ms_[name] = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
                for (const auto& [key, counter] : r.counters)
                    counters_[name][key] = counter.value;
            }
        }
    }

    void printRatios() const
    {
        std::printf("\n%-30s %10s %10s %10s %12s %12s  %s\n", "case", "lumora ms", "floor ms", "stock ms",
                    "lumora/floor", "stock/lumora", "target");
        bool libraryBaseline = false;
        for (const std::string& base : rows()) {
            const auto other = [&](const char* which) {
                const auto it = ms_.find(base + "/" + which);
                return it == ms_.end() ? -1.0 : it->second;
            };
            const double ms = other("lumora"), floor = other("floor"), stock = other("stock");
            const bool refused = refused_.count(base + "/lumora");
            const bool library = hasLibraryBaseline(base);
            libraryBaseline = libraryBaseline || library;
            const std::string stockText
                = failed_.count(base + "/stock") ? "refused" : fmt(stock) + (library && stock > 0 ? "*" : "");
            const std::string msText = refused ? refused_.at(base + "/lumora").substr(0, 7) : fmt(ms);
            std::printf("%-30s %10s %10s %10s %12s %12s  %s\n", base.c_str(), msText.c_str(), fmt(floor).c_str(),
                        stockText.c_str(), floor > 0 && ms > 0 ? fmt(ms / floor, 2).c_str() : "-",
                        stock > 0 && ms > 0 ? fmt(stock / ms, 2).c_str() : "-",
                        refused ? refused_.at(base + "/lumora").c_str() : verdict(base, ms, floor, stock).c_str());
        }
        if (libraryBaseline)
            std::printf("* stock Qt reads no JPEG XL, HEIC or AVIF: their stock column is the library's own whole "
                        "decode at full size to 8-bit RGB(A), then Qt's smooth scale\n");
        const auto walk = ms_.find("walk/lumora"), jpeg = ms_.find("picture/jpeg-4000x3000/lumora");
        if (walk != ms_.end() && jpeg != ms_.end()) {
            const double step = walk->second / 200, ratio = step / jpeg->second;
            std::printf("walk: %.1f ms a step, %.2f x the picture case's JPEG (target at most 1.2 x: %s)\n", step,
                        ratio, met(ratio <= 1.2));
        }
        for (const auto& [name, ms] : ms_)
            if (name.find("header/") == 0)
                std::printf("%s: %.2f ms on the GUI thread (target under 5: %s)\n", name.c_str(), ms, met(ms < 5));
        const auto handoff = [&](const char* which) {
            const auto it = ms_.find(std::string("handoff/") + which);
            return it == ms_.end() ? std::string("-") : fmt(it->second * 1000) + " us";
        };
        if (ms_.count("handoff/lumora"))
            std::printf("handoff: %d tasks handed to threads and waited for: the workers %s, Qt's pool %s, "
                        "a thread each %s\n",
                        handedTasks, handoff("lumora").c_str(), handoff("qt-pool").c_str(),
                        handoff("thread-each").c_str());
        for (const auto& [name, c] : counters_) {
            const auto value = [&](const char* key) {
                const auto it = c.find(key);
                return it == c.end() ? -1.0 : it->second;
            };
            if (name.find("stall/") == 0) {
                std::printf("%s: longest gap between 1 ms ticks %.1f ms (target under 20: %s), median step %.1f ms\n",
                            name.c_str(), value("longest_gap_ms"), met(value("longest_gap_ms") < 20),
                            value("median_step_ms"));
            } else if (name.find("held/") == 0) {
                // A step is mostly shown from its draw ahead; where the key
                // outran the draws ahead, the last file is drawn when it is
                // reached, and the bound is then one draw of it.
                const double after = value("after_last_ms"), step = value("step_ms");
                const auto draw = ms_.find("picture/" + name.substr(5) + "-4000x3000/lumora");
                const double drawMs = draw != ms_.end() ? draw->second : 0;
                std::printf("%s: %.1f ms from the last press to its picture, one step %.1f ms, one draw %.1f ms "
                            "(target within 2 x the longer: %s)\n",
                            name.c_str(), after, step, drawMs, met(after <= 2 * std::max(step, drawMs)));
            } else if (name.find("memory/held-") == 0) {
                const double peak = value("peak_over_idle_kb") / 1024;
                std::printf("%s: peak %.1f MB over idle while Down is held through %d of them (target under 128: %s)\n",
                            name.c_str(), peak, heldMemoryPresses, met(peak < 128));
            } else if (name.find("memory/") == 0) {
                const double peak = value("peak_over_idle_kb") / 1024, growth = value("rss_growth_kb") / 1024;
                const int bound = memoryBoundMb(name);
                // The bitmap and the JPEG also aim to keep nothing of the big picture once it is drawn.
                const bool growthAim
                    = name.find("bmp24") != std::string::npos || name.find("jpeg") != std::string::npos;
                std::printf("%s: peak %.1f MB over idle (target under %d: %s); resident %.1f MB above what it was "
                            "after a 400 x 300 one%s%s\n",
                            name.c_str(), peak, bound, met(peak < bound), growth,
                            growthAim ? " (target within 4: " : "",
                            growthAim ? (std::string(met(growth <= 4)) + ")").c_str() : "");
            }
        }
        for (const auto& [name, why] : refused_)
            if (name.find("memory/") == 0)
                std::printf("%s: %s (target under %d MB: not measured)\n", name.c_str(), why.c_str(),
                            memoryBoundMb(name));
        for (const std::string& name : failed_)
            if (name.find("/stock") == std::string::npos)
                std::printf("%s: failed, see its line above\n", name.c_str());
    }

private:
    static const char* met(bool yes) { return yes ? "met" : "MISSED"; }

    // The cases of the ratio table: each one whose Lumora case was timed or refused.
    std::set<std::string> rows() const
    {
        std::set<std::string> bases;
        const auto add = [&](const std::string& name) {
            const size_t slash = name.rfind("/lumora");
            if (slash != std::string::npos && name.find("walk") != 0 && name.find("handoff") != 0
                && name.find("memory/") != 0)
                bases.insert(name.substr(0, slash));
        };
        for (const auto& [name, ms] : ms_)
            add(name);
        for (const auto& [name, why] : refused_)
            add(name);
        return bases;
    }

    static bool hasLibraryBaseline(const std::string& base)
    {
        return base.find("picture/jxl") == 0 || base.find("picture/heic") == 0 || base.find("picture/avif") == 0;
    }

    // Peak over idle, in MB: HEIC and AVIF decode whole into the library's
    // planes before any row is drawn; the rest stream their rows.
    static int memoryBoundMb(const std::string& name)
    {
        return name.find("heic") != std::string::npos || name.find("avif") != std::string::npos ? 96 : 64;
    }

    static std::string verdict(const std::string& base, double ms, double floor, double stock)
    {
        const auto it = targets.find(base);
        if (it == targets.end())
            return base.find("picture/") == 0 ? "shows" : "";
        std::string text;
        bool ok = true;
        if (it->second.overFloor > 0) {
            text += "lumora/floor <= " + fmt(it->second.overFloor, 2);
            ok = ok && floor > 0 && ms / floor <= it->second.overFloor;
        }
        if (it->second.overStock > 0) {
            text += std::string(text.empty() ? "" : ", ") + "stock/lumora >= " + fmt(it->second.overStock, 2);
            ok = ok && stock > 0 && stock / ms >= it->second.overStock;
        }
        return text + ": " + met(ok);
    }

    static std::string fmt(double v, int decimals = 1)
    {
        if (v < 0)
            return "-";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        return buf;
    }
    std::map<std::string, double> ms_;
    std::map<std::string, std::map<std::string, double>> counters_;
    std::set<std::string> failed_;
    std::map<std::string, std::string> refused_;  // why the program stopped at the file's header
};

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    self = argv[0];
    if (argc == 2 && std::string(argv[1]).rfind("--startup-child=", 0) == 0)
        startupChild(std::string(argv[1]).substr(16), argv[0]);
    if (argc == 3 && std::string(argv[1]) == "--header-child")
        headerChild(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--memory-child")
        memoryChild(argv[2], argv[3], argv[0]);
    if (argc == 3 && std::string(argv[1]) == "--held-memory-child")
        heldMemoryChild(argv[2], heldMemoryPresses, argv[0]);
    int qargc = 1;
    QApplication qapp(qargc, argv);
    runtime::prepare(app::project());

    benchmark::RegisterBenchmark("big_folder/lumora", BigFolder_Lumora)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("big_folder/floor", BigFolder_Floor)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("big_folder/stock", BigFolder_Stock)->Unit(benchmark::kMillisecond);
    const std::pair<std::string, std::pair<int, int>> pictures[] = {
        {"bmp24", {4000, 3000}},          {"bmp8", {4000, 3000}}, {"gif", {4000, 3000}},
        {"jpeg", {4000, 3000}},           {"png", {4000, 3000}},  {"tiff-strips", {4000, 3000}},
        {"tiff-tiles", {4000, 3000}},     {"webp", {4000, 3000}}, {"bmp24", {8000, 6000}},
        {"jpeg", {8000, 6000}},           {"png", {8000, 6000}},  {"tiff-strips", {8000, 6000}},
        {"tiff-tiles", {8000, 6000}},     {"webp", {8000, 6000}}, {"webp-light", {4000, 3000}},
        {"tiff-one-strip", {4000, 3000}}, {"jxl", {4000, 3000}},  {"jxl-lossless", {4000, 3000}},
        {"heic", {4000, 3000}},           {"avif", {4000, 3000}}, {"jxl", {8000, 6000}},
        {"jxl-lossless", {8000, 6000}},   {"heic", {8000, 6000}}, {"avif", {8000, 6000}},
    };
    for (const auto& [kind, size] : pictures) {
        const std::string name
            = "picture/" + kind + "-" + std::to_string(size.first) + "x" + std::to_string(size.second);
        const auto [w, h] = size;
        // The draw runs on another thread: timed by the clock, not by this thread's processor time.
        std::vector<benchmark::internal::Benchmark*> cases = {
            benchmark::RegisterBenchmark((name + "/lumora").c_str(), Picture_Lumora, kind, w, h)->UseRealTime(),
        };
        if (const CaseFunction floor = floorOf(kind))
            cases.push_back(benchmark::RegisterBenchmark((name + "/floor").c_str(), floor, kind, w, h));
        cases.push_back(benchmark::RegisterBenchmark((name + "/stock").c_str(), stockOf(kind), kind, w, h));
        // So do the libraries' own decodes of JPEG XL, HEIC and AVIF, in part.
        if (stockOf(kind) != Picture_Stock)
            for (size_t i = 1; i < cases.size(); ++i)
                cases[i]->UseRealTime();
        for (benchmark::internal::Benchmark* c : cases) {
            c->Unit(benchmark::kMillisecond);
            // A 48-megapixel draw takes up to a second or so: three repetitions of those.
            if (w > 4000)
                c->Repetitions(3);
            // PNG's target sits 10 % over its floor, within this machine's noise
            // from one repetition to the next: fifteen of each steady the medians.
            if (kind == "png" && w == 4000)
                c->Repetitions(15);
        }
    }
    // Two walks, not five: each takes over ten seconds.
    benchmark::RegisterBenchmark("walk/lumora", Walk_Lumora)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(2)
        ->UseRealTime();
    // Each walk takes seconds to a minute: one of each is enough for a longest gap and a median step.
    const char* walks[] = {"bmp24", "gif", "jpeg", "png", "tiff-strips", "webp"};
    for (const char* kind : walks)
        benchmark::RegisterBenchmark((std::string("stall/") + kind).c_str(), Stall_Lumora, kind)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1)
            ->UseRealTime();
    for (const char* kind : walks)
        benchmark::RegisterBenchmark((std::string("held/") + kind).c_str(), Held_Lumora, kind)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3)
            ->UseManualTime();
    // The longest header waits a file can make, and the header of each picture case.
    for (const char* shape : {"jpeg-16000-com", "jpeg-64000-app9", "png-1000-chunks-8mb", "png-200000-chunks-64kb",
                              "tiff-2000-tags-1mb", "tiff-200-tags-30mb"})
        benchmark::RegisterBenchmark(
            (std::string("header/") + shape).c_str(),
            [shape](benchmark::State& state) { Header_Lumora(state, fixtures::headerShape(shape)); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("header/every-test-file", Header_Files)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    for (const char* kind : {"bmp24", "bmp8", "gif", "jpeg", "png", "tiff-strips", "tiff-tiles", "webp", "jxl",
                             "jxl-lossless", "heic", "avif"})
        benchmark::RegisterBenchmark(
            (std::string("header/") + kind + "-4000x3000").c_str(),
            [kind](benchmark::State& state) { Header_Lumora(state, fixtures::picture(kind, 4000, 3000)); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("startup/lumora", Startup, "lumora")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("startup/stock", Startup, "stock")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("handoff/lumora", Handoff_Lumora)->UseRealTime();
    benchmark::RegisterBenchmark("handoff/qt-pool", Handoff_QtPool)->UseRealTime();
    benchmark::RegisterBenchmark("handoff/thread-each", Handoff_Threads)->UseRealTime();
    // One measuring process each: the figures hardly move from run to run.
    for (const char* kind : {"bmp24", "gif", "jpeg", "png", "tiff-strips", "tiff-tiles", "tiff-one-strip", "webp"})
        benchmark::RegisterBenchmark((std::string("memory/") + kind + "-8000x6000").c_str(), Memory_Lumora, kind, false,
                                     8000, 6000)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1);
    for (const char* kind : {"jxl", "heic", "avif"})
        benchmark::RegisterBenchmark((std::string("memory/") + kind + "-8000x6000").c_str(), Memory_Lumora, kind, false,
                                     8000, 6000)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1);
    for (const char* kind : {"heic", "avif"})
        benchmark::RegisterBenchmark((std::string("memory/") + kind + "-6000x4000").c_str(), Memory_Lumora, kind, false,
                                     6000, 4000)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1);
    for (const char* kind : {"jpeg", "png"})
        benchmark::RegisterBenchmark((std::string("memory/held-") + kind + "-8000x6000").c_str(), Memory_Lumora, kind,
                                     true, 8000, 6000)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1);

    // Read before Initialize, which takes the library's flags out of argv.
    const bool colour = wantColour(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(colour);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
}
