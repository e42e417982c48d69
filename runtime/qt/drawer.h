// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Pictures drawn on a thread of their own, so that the window never waits for
// a decode.

#include "imaging/cancel.h"
#include "imaging/workers.h"
#include "qt/drawncache.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace imaging {
class PictureData;
}

namespace runtime::detail {

// Carries the news that a result is in from a worker to the owner's thread:
// the queued connection is made there, so a worker only emits.
class Courier : public QObject {
    Q_OBJECT
signals:
    void ready();
};

// What the drawn pictures kept for a draw asked for again may take in all: a few
// dozen at the picture area's size.
inline constexpr std::size_t drawnBudgetBytes = std::size_t(8) << 20;

// Draws on the program's workers. At most one draw runs and one waits,
// however fast they are asked for: a new request takes the waiting one's place
// and tells the running one to stop, which it does within a few rows. Only
// the last request's result comes back, as a queued call on the thread that
// owns the drawer. A draw of a file nothing has been done to since it was last
// drawn at that size comes back from the pictures drawn lately, without a
// worker.
class Drawer : public QObject {
    Q_OBJECT
public:
    explicit Drawer(QObject* parent = nullptr);
    // Stops the running draw and waits for it to end.
    ~Drawer() override;

    void draw(std::shared_ptr<const imaging::PictureData> picture, QSize target);
    // Nothing is wanted any more: the waiting draw is dropped, the running one stopped.
    void cancel();
    // A draw asked for whose result has not come back yet.
    bool busy() const { return busy_; }
    // Draws begun on a worker so far, superseded ones included.
    std::uint64_t begun() const { return begun_.load(); }

signals:
    void drawn(const QImage& image);
    // The picture could not be drawn: gone, changed, bad data or no memory.
    void failed();

private:
    struct Job {
        std::shared_ptr<const imaging::PictureData> picture;
        QSize target;
        std::uint64_t ticket = 0;
    };
    struct Result {
        std::uint64_t ticket = 0;
        QImage image;
        bool ok = false;
        DrawKey key;
    };
    void work();
    void run(const Job& job);
    void deliver(Result result);
    void collect();

    // Moves on with every request; a draw whose ticket it no longer holds stops.
    std::atomic<std::uint64_t> latest_{0};
    std::atomic<std::uint64_t> begun_{0};
    std::mutex mutex_;
    std::optional<Job> waiting_;          // under mutex_
    std::optional<Result> done_;          // under mutex_
    bool working_ = false;                // under mutex_: a worker takes the waiting draws
    bool busy_ = false;                   // the owner's thread only
    DrawnCache drawn_{drawnBudgetBytes};  // the owner's thread only
    Courier courier_;
    imaging::Crew crew_;  // last, so that it waits before the rest goes
};

}
