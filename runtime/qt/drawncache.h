// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/picture.h"

#include <QImage>
#include <QSize>

#include <cstddef>
#include <list>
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
// first. The owner's thread only.
class DrawnCache {
public:
    explicit DrawnCache(std::size_t budgetBytes) : budget_(budgetBytes) {}

    // The image drawn for `key`, now the most recently used; none if not kept.
    std::optional<QImage> find(const DrawKey& key);
    void keep(const DrawKey& key, const QImage& image);
    std::size_t bytes() const { return bytes_; }

private:
    struct Entry {
        DrawKey key;
        QImage image;
    };
    std::list<Entry> entries_;  // the most recently used first
    std::size_t budget_, bytes_ = 0;
};

}
