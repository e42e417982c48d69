// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/drawncache.h"

#include <algorithm>

namespace runtime::detail {

std::optional<QImage> DrawnCache::find(const DrawKey& key)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    if (it == entries_.end())
        return std::nullopt;
    entries_.splice(entries_.begin(), entries_, it);
    return it->image;
}

void DrawnCache::keep(const DrawKey& key, const QImage& image)
{
    const auto size = std::size_t(image.sizeInBytes());
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    if (it != entries_.end()) {
        bytes_ -= std::size_t(it->image.sizeInBytes());
        entries_.erase(it);
    }
    if (image.isNull() || size > budget_)
        return;
    entries_.push_front({key, image});
    bytes_ += size;
    while (bytes_ > budget_) {
        bytes_ -= std::size_t(entries_.back().image.sizeInBytes());
        entries_.pop_back();
    }
}

}
