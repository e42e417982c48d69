// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/drawncache.h"

#include <algorithm>

namespace runtime::detail {

// Under mutex_.
std::list<DrawnCache::Entry>::const_iterator DrawnCache::at(const DrawKey& key) const
{
    // A linear walk from the most recently used entry; with no match it gives end().
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
}

std::optional<QImage> DrawnCache::find(const DrawKey& key)
{
    const std::lock_guard lock(mutex_);
    const auto it = at(key);
    if (it == entries_.end())
        return std::nullopt;
    // Splicing relinks the node without copying it, so `it` stays valid for the return below.
    entries_.splice(entries_.begin(), entries_, it);
    return it->image;
}

bool DrawnCache::has(const DrawKey& key) const
{
    const std::lock_guard lock(mutex_);
    return at(key) != entries_.end();
}

std::size_t DrawnCache::bytes() const
{
    const std::lock_guard lock(mutex_);
    return bytes_;
}

void DrawnCache::keep(const DrawKey& key, const QImage& image)
{
    const auto size = std::size_t(image.sizeInBytes());
    const std::lock_guard lock(mutex_);
    // The old entry goes first, even if the new image is then refused: a key is listed once at
    // most, and bytes_ stays the sum of the entries.
    if (const auto it = at(key); it != entries_.end()) {
        bytes_ -= std::size_t(it->image.sizeInBytes());
        entries_.erase(it);
    }
    if (image.isNull() || size > budget_)
        return;
    entries_.push_front({key, image});
    bytes_ += size;
    // With a budget of 100, adding 50 to 60 and 30 makes 140, and both old entries go. The new
    // one, in front and within budget, stays.
    while (bytes_ > budget_) {
        bytes_ -= std::size_t(entries_.back().image.sizeInBytes());
        entries_.pop_back();
    }
}

}
