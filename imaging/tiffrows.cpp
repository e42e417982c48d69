// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "tiffrows.h"

#include "handoff.h"
#include "imaging/workers.h"

#include <atomic>
#include <exception>
#include <thread>

namespace imaging::tiff {

namespace {

void addGroup(BoxScaler& scaler, Group& g)
{
    for (int r = 0; r < g.rows; ++r)
        scaler.addRow(g.y + r, g.row(r), g.x, g.width);
}

void shape(Group& g, int y, int x, int width, int rows)
{
    g.y = y;
    g.x = x;
    g.width = width;
    g.rows = rows;
    g.pixels.resize(size_t(width) * size_t(rows));
}

// Rows to the scaler at once, on the calling thread.
class InlineSink final : public Sink {
public:
    explicit InlineSink(BoxScaler& scaler) : scaler_(scaler) {}
    Group& take(int y, int x, int width, int rows) override
    {
        shape(group_, y, x, width, rows);
        return group_;
    }
    void give(Group& group) override { addGroup(scaler_, group); }

private:
    BoxScaler& scaler_;
    Group group_;
};

// Thrown in a worker whose draw has stopped, to leave its reading.
struct Stopped {};

// Rows from several workers, handed to the scaler on the calling thread in
// the order they come (the scaler's sums do not depend on it), through a
// fixed set of groups: a worker waits while every group is taken.
class SharedSink final : public Sink {
public:
    SharedSink(int workers, int groups) : handoff_(workers, std::vector<Group>(size_t(groups))) {}
    Group& take(int y, int x, int width, int rows) override
    {
        Group* g = handoff_.empty();
        if (!g)
            throw Stopped{};
        shape(*g, y, x, width, rows);
        return *g;
    }
    void give(Group& group) override { handoff_.filled(&group); }
    Handoff<Group>& handoff() { return handoff_; }

private:
    Handoff<Group> handoff_;
};

// The decode's memory beside the scaler, for all its workers together.
constexpr std::uint64_t workersBudget = std::uint64_t(24) << 20;
constexpr int maxWorkers = 4;

void readInline(int units, UnitReader& reader, BoxScaler& scaler, const Cancel& cancel)
{
    InlineSink sink(scaler);
    for (int i = 0; i < units; ++i) {
        cancel.check();
        reader.unit(i, sink);
    }
}

}

int workersFor(const Layout& l, int units, std::uint64_t eachNeeds)
{
    if (std::uint64_t(l.width) * std::uint64_t(l.height) < (std::uint64_t(1) << 20) || units < 2)
        return 1;
    const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t fit = std::max<std::uint64_t>(1, workersBudget / std::max<std::uint64_t>(eachNeeds, 1));
    return int(std::min({std::uint64_t(maxWorkers), cores, fit, std::uint64_t(units)}));
}

// Reads `units` units with `workers` readers (`make(w)` makes worker w's),
// each on a helper thread, into `scaler` on the calling thread.
void readAll(int units, int workers, const std::function<std::unique_ptr<UnitReader>(int)>& make, BoxScaler& scaler,
             const Cancel& cancel)
{
    if (workers == 1)
        return readInline(units, *make(0), scaler, cancel);
    SharedSink sink(workers, 2 * workers);
    Handoff<Group>& handoff = sink.handoff();
    std::atomic<int> next{0};
    Crew crew;
    // However the loop below is left, the workers are told to stop before the crew waits for them.
    struct Stop {
        Handoff<Group>& handoff;
        ~Stop() { handoff.stop(); }
    } stop{handoff};
    int started = 0;
    for (int w = 0; w < workers; ++w) {
        const bool ok = crew.start("lumora-tiff", [&, w] {
            std::exception_ptr failure;
            try {
                const std::unique_ptr<UnitReader> reader = make(w);
                for (int i = next++; i < units; i = next++) {
                    cancel.check();
                    reader->unit(i, sink);
                }
            } catch (const Stopped&) {
            } catch (...) {
                failure = std::current_exception();
            }
            handoff.finish(failure);
        });
        if (!ok) {
            // No more threads to be had: those running share out every unit.
            for (int rest = w; rest < workers; ++rest)
                handoff.finish();
            break;
        }
        ++started;
    }
    if (started == 0)
        return readInline(units, *make(0), scaler, cancel);
    while (Group* g = handoff.next()) {
        addGroup(scaler, *g);
        handoff.taken(g);
    }
}

}
