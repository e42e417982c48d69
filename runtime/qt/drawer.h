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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
//
// Files may also be drawn ahead of being asked for, several at once, on
// workers that leave room for the draw asked for; what they draw is kept in
// the same way. A draw asked for of a file that is being drawn ahead waits
// for that draw rather than starting another.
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
    // What the pictures kept for a draw asked for again take now.
    std::size_t keptBytes() const { return drawn_.bytes(); }

    // The files `names`, the most wanted first, are drawn at `target` ahead
    // of being asked for, those not kept already: with the draw asked for, at
    // most drawLimit() at once, on the workers ahead work may take. The draws
    // ahead of `passing`, files the user went past before they were drawn, go
    // on, but none is started. A draw ahead of a file named in neither stops
    // within a few rows.
    void drawAhead(std::vector<std::string> names, std::vector<std::string> passing, QSize target);
    // Nothing is wanted ahead any more: every draw ahead stops.
    void dropAhead();
    // Draws ahead running now, stopped ones that have not ended yet too.
    int drawingAhead() const { return int(ahead_.size()); }
    // Draws ahead begun on a worker so far.
    std::uint64_t begunAhead() const { return begunAhead_.load(); }
    // Draws ahead that were stopped before they ended.
    std::uint64_t stoppedAhead() const { return stoppedAhead_; }
    // The draws that run at once, those asked for and those ahead: one for
    // each core but one, which the rest of the program keeps; at least one,
    // at most eight.
    // The draw asked for comes first: as it starts, draws ahead stop (the
    // least wanted first) until there is room for it.
    static int drawLimit();

signals:
    void drawn(const QImage& image);
    // The picture could not be drawn: gone, changed, bad data or no memory.
    void failed();
    // Draws ahead have ended, drawn, failed or stopped.
    void aheadEnded();
    // The file `name` was drawn ahead: `image`.
    void drawnAhead(const std::string& name, const QImage& image);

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
        std::string name;
    };
    struct AheadJob {
        std::string name;
        QSize target;
        std::atomic<std::uint64_t> stop{0};  // 1: no longer wanted
    };
    struct AheadResult {
        std::shared_ptr<AheadJob> job;
        QImage image;  // null when it was kept already
        DrawKey key;
        enum { Drawn, Failed, Stopped } outcome = Failed;
    };
    void start(Job job);
    void work();
    void run(const Job& job);
    void deliver(Result result);
    void collect();
    void collectAhead(const AheadResult& result);
    void startAhead();
    void runAhead(const std::shared_ptr<AheadJob>& job);
    AheadJob* aheadOf(const std::string& name, QSize target) const;
    void stopAhead(bool keepAdopted);
    bool waitedFor(const AheadJob& job) const;
    void makeRoom();
    int aheadRoom() const;

    // Moves on with every request; a draw whose ticket it no longer holds stops.
    std::atomic<std::uint64_t> latest_{0};
    std::atomic<std::uint64_t> begun_{0};
    std::mutex mutex_;
    std::optional<Job> waiting_;                    // under mutex_
    std::optional<Result> done_;                    // under mutex_
    std::vector<AheadResult> aheadDone_;            // under mutex_
    bool working_ = false;                          // under mutex_: a worker takes the waiting draws
    bool busy_ = false;                             // the owner's thread only, as are those below
    DrawnCache drawn_{drawnBudgetBytes};            // a worker drawing ahead asks it too
    std::vector<std::shared_ptr<AheadJob>> ahead_;  // running
    std::vector<std::string> aheadNames_, passing_;
    QSize aheadTarget_;
    std::map<std::string, DrawKey> lastDrawn_;  // by name: the key each was last drawn under
    std::set<std::string> aheadFailed_;         // not drawn again ahead
    std::optional<Job> adopted_;                // asked for, and waiting for its draw ahead
    std::atomic<std::uint64_t> begunAhead_{0};
    std::uint64_t stoppedAhead_ = 0;
    Courier courier_;
    // Last, so that they wait before the rest goes.
    imaging::Crew aheadCrew_{imaging::Urgency::Ahead};
    imaging::Crew crew_;
};

}
