// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The one place where failures from below the runtime (the file system, the
// picture decoders, memory) become the run-time errors that handlers see.

#include "fs/error.h"
#include "imaging/error.h"
#include "listmodel.h"
#include "runtime/errors.h"

#include <new>
#include <string>

namespace runtime::detail {

// What a failed call was about: a missing picture file is "File not found",
// a missing folder "Path not found".
enum class About { Folder, Picture };

RuntimeError runtimeErrorOf(const fs::PathError& e, About about);
RuntimeError runtimeErrorOf(const imaging::InvalidPicture& e);
RuntimeError runtimeErrorOf(const ListFailure& e);

// What the user reads when the lists refused a change: the one place that says it.
std::string cannotOpen(const ListFailure& failure);
RuntimeError outOfMemory(const std::string& what);

// Runs `f`, turning what it throws from below into a RuntimeError.
template <class F>
decltype(auto) asRuntimeError(F&& f, About about = About::Folder, const std::string& what = {})
{
    try {
        return f();
    } catch (const ListFailure& e) {
        throw runtimeErrorOf(e);
    } catch (const fs::PathError& e) {
        throw runtimeErrorOf(e, about);
    } catch (const imaging::InvalidPicture& e) {
        throw runtimeErrorOf(e);
    } catch (const std::bad_alloc&) {
        throw outOfMemory(what);
    }
}

}
