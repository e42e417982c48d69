// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/drawer.h"

#include "imaging/picture.h"

#include <algorithm>
#include <sys/stat.h>

namespace runtime::detail {

Drawer::Drawer(QObject* parent) : QObject(parent)
{
    connect(&courier_, &Courier::ready, this, &Drawer::collect, Qt::QueuedConnection);
}

Drawer::~Drawer()
{
    {
        const std::lock_guard lock(mutex_);
        waiting_.reset();
    }
    ++latest_;
    stopAhead(false);
    crew_.wait();
    aheadCrew_.wait();
}

int Drawer::drawLimit()
{
    static const int limit = std::clamp(imaging::usableCores() - 1, 1, 8);
    return limit;
}

void Drawer::draw(std::shared_ptr<const imaging::PictureData> picture, QSize target)
{
    const std::uint64_t ticket = ++latest_;
    adopted_.reset();
    const DrawKey key{picture->file(), target};
    const std::optional<QImage> kept = drawn_.find(key);
    if (kept || aheadOf(picture->name(), target)) {
        // The running draw stops at the ticket; the waiting one is not wanted.
        {
            const std::lock_guard lock(mutex_);
            waiting_.reset();
        }
        busy_ = true;
        if (kept)
            deliver({ticket, *kept, true, key, picture->name()});
        else
            adopted_ = Job{std::move(picture), target, ticket};
        return;
    }
    start({std::move(picture), target, ticket});
}

void Drawer::start(Job job)
{
    const std::uint64_t ticket = job.ticket;
    bool start = false;
    {
        const std::lock_guard lock(mutex_);
        waiting_ = std::move(job);
        start = !working_;
        working_ = true;
    }
    busy_ = true;
    makeRoom();
    // The worker already taking draws takes this one next.
    if (start && !crew_.start("lumora-draw", [this] { work(); })) {
        {
            const std::lock_guard lock(mutex_);
            waiting_.reset();
            working_ = false;
        }
        deliver({ticket, {}, false, {}, {}});  // no thread to be had: as if out of memory
    }
}

// The draws ahead that leave room for the one asked for, while it is drawn on
// its own: from when it starts until its result is in, whether or not its
// worker has yet gone back to the pool.
int Drawer::aheadRoom() const { return drawLimit() - (busy_ && !adopted_ ? 1 : 0); }

// Stops the draws ahead the draw asked for has no room beside, the least
// wanted first: those of files passed, then the furthest ahead.
void Drawer::makeRoom()
{
    const auto rank = [&](const AheadJob& job) {
        const auto at = std::find(aheadNames_.begin(), aheadNames_.end(), job.name);
        return at != aheadNames_.end() ? at - aheadNames_.begin() : std::ptrdiff_t(aheadNames_.size());
    };
    std::vector<AheadJob*> going;
    for (const std::shared_ptr<AheadJob>& job : ahead_)
        if (job->stop == 0)
            going.push_back(job.get());
    std::stable_sort(going.begin(), going.end(), [&](AheadJob* a, AheadJob* b) { return rank(*a) < rank(*b); });
    for (auto n = std::ptrdiff_t(going.size()); n > aheadRoom(); --n)
        going[size_t(n - 1)]->stop = 1;
}

void Drawer::cancel()
{
    ++latest_;
    adopted_.reset();
    {
        const std::lock_guard lock(mutex_);
        waiting_.reset();
    }
    busy_ = false;
}

// On a worker: the draws waiting, one by one, until none is.
void Drawer::work()
{
    for (;;) {
        Job job;
        {
            const std::lock_guard lock(mutex_);
            if (!waiting_) {
                working_ = false;
                return;
            }
            job = std::move(*waiting_);
            waiting_.reset();
        }
        run(job);
    }
}

// On a worker: it reads the picture's file, and of Qt's objects touches none
// but by posting the result.
void Drawer::run(const Job& job)
{
    ++begun_;
    const DrawKey key{job.picture->file(), job.target};
    try {
        deliver({job.ticket, job.picture->render(job.target, imaging::Cancel(latest_, job.ticket)), true, key,
                 job.picture->name()});
    } catch (const imaging::Cancelled&) {
        // A newer request took its place; that one's result is what counts.
    } catch (...) {
        // Whatever went wrong, this picture cannot be shown, and an exception
        // left to leave the worker would end the program.
        deliver({job.ticket, {}, false, {}, {}});
    }
}

// The result waits in one slot, a later one taking an earlier one's place,
// and the courier's queued signal has the owner's thread collect it. A kept
// picture handed back at once must not be replaced by the result of a draw it
// superseded, which may still end after it.
void Drawer::deliver(Result result)
{
    {
        const std::lock_guard lock(mutex_);
        if (!done_ || done_->ticket < result.ticket)
            done_ = std::move(result);
    }
    emit courier_.ready();
}

// On the owner's thread: a result that a newer request superseded is dropped.
void Drawer::collect()
{
    std::optional<Result> result;
    std::vector<AheadResult> ahead;
    {
        const std::lock_guard lock(mutex_);
        result.swap(done_);
        ahead.swap(aheadDone_);
    }
    for (const AheadResult& r : ahead)
        collectAhead(r);
    startAhead();
    if (!ahead.empty())
        emit aheadEnded();
    if (!result)
        return;
    // A picture drawn whole is kept, whether or not a newer request has come:
    // a step back to it is then served at once.
    if (result->ok && result->key.target.isValid()) {
        drawn_.keep(result->key, result->image);
        lastDrawn_[result->name] = result->key;
    }
    if (result->ticket != latest_.load())
        return;
    busy_ = false;
    if (result->ok)
        emit drawn(result->image);
    else
        emit failed();
}

// On the owner's thread: kept, and handed to the draw asked for that waits for it.
void Drawer::collectAhead(const AheadResult& result)
{
    const AheadJob& job = *result.job;
    std::erase(ahead_, result.job);
    if (result.outcome == AheadResult::Drawn) {
        if (!result.image.isNull()) {
            drawn_.keep(result.key, result.image);
            emit drawnAhead(job.name, result.image);
        }
        lastDrawn_[job.name] = result.key;
    } else if (result.outcome == AheadResult::Failed) {
        aheadFailed_.insert(job.name);
    } else {
        ++stoppedAhead_;
    }
    if (!waitedFor(job))
        return;
    Job asked = std::move(*adopted_);
    adopted_.reset();
    // Drawn ahead from the file as it was loaded for the user: the same
    // picture. Otherwise, or if it is gone from the kept ones since, it is
    // drawn as if nothing had been drawn ahead.
    const DrawKey key{asked.picture->file(), asked.target};
    if (result.outcome == AheadResult::Drawn && result.key == key)
        if (const std::optional<QImage> kept = drawn_.find(key)) {
            deliver({asked.ticket, *kept, true, key, job.name});
            return;
        }
    start(std::move(asked));
}

void Drawer::drawAhead(std::vector<std::string> names, std::vector<std::string> passing, QSize target)
{
    aheadNames_ = std::move(names);
    passing_ = std::move(passing);
    aheadTarget_ = target;
    const auto in = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (const std::shared_ptr<AheadJob>& job : ahead_) {
        const bool named = job->target == target && (in(aheadNames_, job->name) || in(passing_, job->name));
        if (!named && !waitedFor(*job))
            job->stop = 1;
    }
    startAhead();
}

void Drawer::dropAhead()
{
    aheadNames_.clear();
    passing_.clear();
    lastDrawn_.clear();
    aheadFailed_.clear();
    stopAhead(true);
}

void Drawer::stopAhead(bool keepAdopted)
{
    for (const std::shared_ptr<AheadJob>& job : ahead_)
        if (!keepAdopted || !waitedFor(*job))
            job->stop = 1;
}

// The draw asked for waits for this one's result.
bool Drawer::waitedFor(const AheadJob& job) const
{
    return adopted_ && adopted_->picture->name() == job.name && adopted_->target == job.target;
}

// The running one for `name` at `target` that has not been stopped.
Drawer::AheadJob* Drawer::aheadOf(const std::string& name, QSize target) const
{
    for (const std::shared_ptr<AheadJob>& job : ahead_)
        if (job->name == name && job->target == target && job->stop == 0)
            return job.get();
    return nullptr;
}

// The named files not drawn ahead, kept or failed already, the most wanted
// first, for as long as the limit and the workers allow.
void Drawer::startAhead()
{
    const int limit = aheadRoom();
    for (const std::string& name : aheadNames_) {
        if (int(ahead_.size()) >= limit)
            return;
        if (aheadOf(name, aheadTarget_) || aheadFailed_.count(name))
            continue;
        if (const auto last = lastDrawn_.find(name);
            last != lastDrawn_.end() && last->second.target == aheadTarget_ && drawn_.has(last->second))
            continue;
        auto job = std::make_shared<AheadJob>();
        job->name = name;
        job->target = aheadTarget_;
        if (!aheadCrew_.start("lumora-ahead", [this, job] { runAhead(job); }))
            return;  // every worker the draw asked for may spare is busy
        ahead_.push_back(std::move(job));
    }
}

// On a worker. Only a regular file is opened: a device or a pipe could block
// or answer differently to a read nobody asked for.
void Drawer::runAhead(const std::shared_ptr<AheadJob>& job)
{
    ++begunAhead_;
    AheadResult result{job};
    try {
        struct stat st {};
        if (::stat(job->name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const auto picture = imaging::loadPicture(job->name);
            result.key = {picture->file(), job->target};
            if (!drawn_.has(result.key))
                result.image = picture->render(job->target, imaging::Cancel(job->stop, 0));
            result.outcome = AheadResult::Drawn;
        }
    } catch (const imaging::Cancelled&) {
        result.outcome = AheadResult::Stopped;
    } catch (...) {
        // It will be drawn, and fail, again once it is asked for.
    }
    {
        const std::lock_guard lock(mutex_);
        aheadDone_.push_back(std::move(result));
    }
    emit courier_.ready();
}

}
