// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The one place where failures from below the runtime (the file system, the
// picture decoders, memory) become the run-time errors that handlers see.

#include "fs/error.h"
#include "imaging/error.h"
#include "runtime/errors.h"

#include <new>
#include <string>

namespace runtime::detail {

// What a failed call was about: a missing picture file is "File not found",
// a missing folder "Path not found".
enum class About { Folder, Picture };

RuntimeError runtimeErrorOf(const fs::PathError& e, About about);
RuntimeError runtimeErrorOf(const imaging::InvalidPicture& e);
RuntimeError outOfMemory(const std::string& what);

// Runs `f`, turning what it throws from below into a RuntimeError.
template <class F>
decltype(auto) asRuntimeError(F&& f, About about = About::Folder, const std::string& what = {})
{
    try {
        return f();
    } catch (const fs::PathError& e) {
        throw runtimeErrorOf(e, about);
    } catch (const imaging::InvalidPicture& e) {
        throw runtimeErrorOf(e);
    } catch (const std::bad_alloc&) {
        throw outOfMemory(what);
    }
}

}
