// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "neighbours.h"

#include <algorithm>
#include <cstdlib>

namespace runtime::detail {

std::vector<int> Neighbours::around(int row, int count)
{
    if (last_ >= 0 && row != last_) {
        const int step = row - last_;
        const int direction = step > 0 ? 1 : -1;
        // A jump (a click, Page Down, Home) says where the user looks, not how
        // far the next steps will go.
        if (std::abs(step) == 1 && direction == direction_)
            ++run_;
        else
            run_ = std::abs(step) == 1 ? 1 : 0;
        direction_ = direction;
    }
    last_ = row;
    std::vector<int> rows;
    const auto add = [&](int r) {
        if (r >= 0 && r < count)
            rows.push_back(r);
    };
    for (int i = 1; i <= std::min(1 + run_, mostAhead); ++i)
        add(row + i * direction_);
    add(row - direction_);
    return rows;
}

}
