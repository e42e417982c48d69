// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "loadentry.h"

#include "formats.h"
#include "imaging/picture.h"
#include "runtime/runtime.h"
#include "fs/error.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lumora::fuzz {

using imaging::FormatRow;

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "loader broke a promise: %s\n", what);
    std::abort();
}

[[noreturn]] void cannot(const char* what)
{
    // perror reads errno, so this must be called straight after the call that failed.
    std::perror(what);
    std::abort();
}

// The input as a file, written over for each one. LoadPicture takes a path and
// wants a regular file: a memfd is one, reached by /proc/self/fd/N, private to
// the process and never on disk, so parallel fuzzing jobs cannot meet.
class InputFile {
public:
    InputFile()
    {
        fd_ = ::memfd_create("lumora-fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0)
            cannot("memfd_create");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const std::string& write(const std::uint8_t* data, std::size_t size)
    {
        // Without this, a 10-byte input after a 100-byte one would keep 90 bytes of the old tail.
        // An empty input leaves an empty file.
        if (::ftruncate(fd_, 0) != 0)
            cannot("ftruncate of the input file");
        for (std::size_t at = 0; at < size;) {
            // pwrite may take fewer bytes than offered, so the loop goes on from where it stopped.
            const ssize_t n = ::pwrite(fd_, data + at, size - at, off_t(at));
            // Zero counts as a failure too, since a write that makes no progress would loop for
            // ever.
            if (n <= 0)
                cannot("pwrite of the input file");
            at += std::size_t(n);
        }
        return path_;
    }

private:
    int fd_;
    std::string path_;
};

struct Limits {
    std::string only;           // ",png,tiff,", or empty for every format
    std::int64_t qtPixels = 0;  // 0: no limit
    std::int64_t pixels = 0;    // 0: no limit
};
// Filled by readFuzzLimits and read by fuzzLoadOne; left at these defaults, nothing is skipped.
Limits limits;

const FormatRow* sniff(const std::uint8_t* data, std::size_t size)
{
    // Only the head is copied, and taking the minimum before the cast keeps a huge size from
    // overflowing int.
    return imaging::formatOf(
        QByteArray(reinterpret_cast<const char*>(data), int(std::min<std::size_t>(size, imaging::formatHeadBytes))));
}

// The rows are compared by address, so f must be the table's own row, as formatOf returns it, and
// not a copy.
bool decodedWholeByQt(const FormatRow& f) { return &f == &imaging::tiffFormat || &f == &imaging::webpFormat; }

// A run kept to some formats spends no time on the others, nor on files that
// are none at all.
bool skipped(const std::uint8_t* data, std::size_t size)
{
    if (limits.only.empty())
        return false;
    const FormatRow* format = sniff(data, size);
    // The commas make whole names match: ",png,tiff," holds ",tiff," but not ",tif,".
    return !format || limits.only.find(std::string(",") + format->name + ",") == std::string::npos;
}

// A draw gives a picture of the target's size, whatever the file held.
QImage draw(const imaging::PictureData& picture, QSize target)
{
    QImage image = picture.render(target);
    if (image.isNull() || image.size() != target)
        broken("a draw gave a picture of another size than asked for");
    return image;
}

}

const char* name(LoadOutcome outcome)
{
    switch (outcome) {
    case LoadOutcome::Shown: return "shown";
    case LoadOutcome::NotLoaded: return "not loaded";
    case LoadOutcome::NotDrawn: return "not drawn";
    case LoadOutcome::NoMemory: return "no memory";
    case LoadOutcome::Skipped: return "skipped";
    }
    return "?";
}

// To be called before the first input. The regression test does not call it, and so can demand
// that no file comes back as Skipped.
void readFuzzLimits()
{
    if (const char* only = std::getenv("LUMORA_FUZZ_ONLY"); only && *only)
        limits.only = std::string(",") + only + ",";
    // atoll gives 0 for text that is no number, which means no limit.
    if (const char* pixels = std::getenv("LUMORA_FUZZ_QT_PIXELS"))
        limits.qtPixels = std::atoll(pixels);
    if (const char* pixels = std::getenv("LUMORA_FUZZ_PIXELS"))
        limits.pixels = std::atoll(pixels);
}

LoadOutcome fuzzLoadOne(const std::uint8_t* data, std::size_t size, QImage* shown)
{
    if (skipped(data, size))
        return LoadOutcome::Skipped;
    // One file serves the whole process, made at the first input that is not skipped. Each call
    // overwrites it, so calls must not overlap.
    static InputFile input;
    const std::string& path = input.write(data, size);
    runtime::StdPicture picture;
    try {
        picture = runtime::LoadPicture(path);
    } catch (const runtime::RuntimeError&) {
        // Only a RuntimeError is a proper refusal; another exception type passes through and ends
        // the run.
        return LoadOutcome::NotLoaded;
    }
    // Checked before data() is dereferenced below.
    if (picture.empty())
        broken("LoadPicture gave an empty picture for a file");
    const imaging::PictureData& d = *picture.data();
    if (d.size().isEmpty() || std::int64_t(d.size().width()) * d.size().height() > imaging::maxPicturePixels)
        broken("LoadPicture accepted a picture with no pixels or too many");
    if (picture.Width() != d.size().width() || picture.Height() != d.size().height())
        broken("the picture's Width and Height are not its size");
    // The loader and the sniffing must agree: a file that loads has a known format, and the limits
    // below need its row.
    const FormatRow* format = sniff(data, size);
    if (!format)
        broken("LoadPicture accepted a file of no format it reads");
    const std::int64_t pixels = std::int64_t(d.size().width()) * d.size().height();
    // The limits come after the load, so opening and checking are still fuzzed for big pictures. A
    // picture of exactly n pixels is still drawn.
    if ((limits.qtPixels > 0 && decodedWholeByQt(*format) && pixels > limits.qtPixels)
        || (limits.pixels > 0 && pixels > limits.pixels))
        return LoadOutcome::Skipped;
    try {
        QImage image = draw(d, {drawWidth, drawHeight});
        // Drawn at 370 x 498 only for the checks in draw(). The first image is handed over after
        // this one succeeds, so a failure at either size leaves *shown untouched.
        draw(d, {2 * drawWidth, 2 * drawHeight});
        if (shown)
            *shown = std::move(image);
    } catch (const imaging::InvalidPicture&) {
        return LoadOutcome::NotDrawn;
    } catch (const fs::PathError&) {
        return LoadOutcome::NotDrawn;
    } catch (const std::bad_alloc&) {
        return LoadOutcome::NoMemory;
    }
    return LoadOutcome::Shown;
}

}
