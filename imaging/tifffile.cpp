// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "tifffile.h"

#include "imaging/tiff.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace imaging::tiff {

namespace {

Handle& handleOf(thandle_t h) { return *static_cast<Handle*>(h); }

void spoil(Handle& f, const std::string& why)
{
    if (f.spoilt.empty())
        f.spoilt = why;
}

tmsize_t readProc(thandle_t h, void* into, tmsize_t n)
{
    Handle& f = handleOf(h);
    if (n < 0)
        return -1;
    // No exception may cross the library's frames: a failed read is noted
    // and reported to it as one.
    try {
        const size_t got = f.dir.serves(f.at, into, size_t(n)) ? size_t(n) : f.src->read(f.at, into, size_t(n));
        f.dir.overlay(f.at, into, got);
        f.at += got;
        return tmsize_t(got);
    } catch (const DecodeError& e) {
        spoil(f, e.why);
    } catch (...) {
        spoil(f, "the file cannot be read");
    }
    return -1;
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    Handle& f = handleOf(h);
    const std::uint64_t base = whence == SEEK_CUR ? f.at : whence == SEEK_END ? f.src->size() : 0;
    // Unsigned, so that a step back (which the library passes as its two's complement) wraps to its place.
    const std::uint64_t to = base + offset;
    if (to > std::uint64_t(INT64_MAX))
        return toff_t(-1);
    f.at = to;
    return to;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return handleOf(h).src->size(); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// The name libtiff gives the file in some of its messages, left out of them.
constexpr const char* fileName = "TIFF";

std::string formatted(const char* format, va_list args)
{
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::string text = buffer;
    if (text.rfind(std::string(fileName) + ": ", 0) == 0)
        text.erase(0, std::strlen(fileName) + 2);
    while (!text.empty() && (text.back() == ' ' || text.back() == ':' || text.back() == '.'))
        text.pop_back();
    return text;
}

int onError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    Handle& f = *static_cast<Handle*>(user);
    const std::string text = formatted(format, args);
    if (text.find("byte limit defined in open options") != std::string::npos)
        f.overBudget = true;
    if (f.decoding)
        spoil(f, text);
    else if (f.opening.empty())
        f.opening = text;
    return 1;  // handled: the library's process-wide handler is not called
}

// The warnings about the pixels that make nothing up: libtiff's reading of a
// palette whose 16-bit entries all hold 8-bit values, and a PackBits run that
// goes on past the end of its row, where the rest of it is left out.
bool harmless(const std::string& warning)
{
    return warning.find("Assuming 8-bit colormap") != std::string::npos
        || warning.find("Discarding") != std::string::npos;
}

int onWarning(TIFF*, void* user, const char*, const char* format, va_list args)
{
    Handle& f = *static_cast<Handle*>(user);
    if (f.decoding) {
        const std::string text = formatted(format, args);
        if (!harmless(text))
            spoil(f, text);
    }
    return 1;
}

// The user's words for what the library said.
std::string reasonOf(const Handle& f, const std::string& said)
{
    static_assert(maxTiffAllocation == std::size_t(32) << 20, "the message below names the budget");
    if (f.overBudget)
        return "too large: a strip or tile of it would take more than 32 MB";
    for (const char* cut :
         {"Read error", "Not enough data", "Premature end", "Seek error", "ends too soon", "not terminated"})
        if (said.find(cut) != std::string::npos)
            return "the picture data stops short";
    if (said.empty())
        return "the picture data is damaged";
    return "the picture data is damaged (" + said + ")";
}

}

Tiff::Tiff(const ByteSource& src, bool lazy)
{
    f_.src = &src;
    f_.dir = filteredDirectory(src);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(maxTiffAllocation));
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &f_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &f_);
    // "m": never mapped, every byte through the source; "O": offsets read on demand.
    tif_ = TIFFClientOpenExt(fileName, lazy ? "rmO" : "rm", &f_, readProc, writeProc, seekProc, closeProc, sizeProc,
                             mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    if (tif_ && f_.spoilt.empty())
        return;
    if (tif_)
        TIFFClose(tif_);
    if (!f_.spoilt.empty())
        throw DecodeError{reasonOf(f_, f_.spoilt)};
    if (f_.overBudget)
        throw DecodeError{reasonOf(f_, f_.opening)};
    throw DecodeError{f_.opening.empty() ? std::string("not a TIFF file")
                                         : "the TIFF header is damaged (" + f_.opening + ")"};
}

void Tiff::refuse() const { throw DecodeError{reasonOf(f_, f_.spoilt)}; }

}
