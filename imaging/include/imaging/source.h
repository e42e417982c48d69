// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace imaging {

// Where a decoder's bytes come from: a file, or memory in tests and fuzzing.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads up to n bytes at offset; returns how many it read (0 at the end).
    virtual size_t read(std::uint64_t offset, void* into, size_t n) const = 0;
};

class FdSource : public ByteSource {
public:
    explicit FdSource(int fd);
    std::uint64_t size() const override { return size_; }
    size_t read(std::uint64_t offset, void* into, size_t n) const override;

private:
    int fd_;
    std::uint64_t size_;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    size_t read(std::uint64_t offset, void* into, size_t n) const override;

private:
    const std::uint8_t* data_;
    size_t size_;
};

// Bytes [offset, offset + size) of another source, as a source of their own
// (an icon's picture inside its file); no longer than what the other holds.
class SliceSource : public ByteSource {
public:
    SliceSource(const ByteSource& inner, std::uint64_t offset, std::uint64_t size);
    std::uint64_t size() const override { return size_; }
    size_t read(std::uint64_t offset, void* into, size_t n) const override;

private:
    const ByteSource& inner_;
    std::uint64_t offset_, size_;
};

// A decoder's complaint about its input, in plain words; the loader turns it
// into a run-time error that names the file.
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const std::string& reason) : std::runtime_error(reason), why(reason) {}
    std::string why;
};

}
