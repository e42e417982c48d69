// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/picture.h"

#include <QImage>
#include <QSize>

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>

namespace runtime::detail {

// What a draw depends on: the file's state as the picture was loaded, and the
// size it is drawn to. Equal keys give equal draws.
struct DrawKey {
    imaging::FileIdentity file;
    QSize target;
    bool operator==(const DrawKey&) const = default;
};

// Pictures drawn lately, by key: a draw asked for again, of a file nothing has
// been done to since, at the same size, is served from here. Only drawn-size
// images are kept, and once they pass the budget the least recently used go
// first. A worker drawing ahead may ask whether a key is kept; the rest is the
// owner's thread's.
class DrawnCache {
public:
    explicit DrawnCache(std::size_t budgetBytes) : budget_(budgetBytes) {}

    // The image drawn for `key`, now the most recently used; none if not kept.
    std::optional<QImage> find(const DrawKey& key);
    // From any thread; the order of use is left as it is.
    bool has(const DrawKey& key) const;
    void keep(const DrawKey& key, const QImage& image);
    std::size_t bytes() const;

private:
    struct Entry {
        DrawKey key;
        QImage image;
    };
    std::list<Entry>::const_iterator at(const DrawKey& key) const;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // under mutex_, the most recently used first
    std::size_t budget_, bytes_ = 0;
};

}
