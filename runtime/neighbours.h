// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Which files of the list to draw ahead of the user's steps. Plain C++.

#include <vector>

namespace runtime::detail {

// Those next to the row shown: first in the direction the user last stepped,
// more of them that way the longer the steps go on, and one the other way.
class Neighbours {
public:
    // The most drawn ahead in the direction of the steps.
    static constexpr int mostAhead = 6;

    // Row `row` of `count` is shown now: the rows to draw ahead, the most wanted first.
    std::vector<int> around(int row, int count);
    // A new list: no step has been taken in it.
    void forget() { *this = {}; }

private:
    int last_ = -1;
    int direction_ = 1;  // down the list until the user steps up it
    int run_ = 0;        // steps of one row each, in that direction
};

}
