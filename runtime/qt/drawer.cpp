// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/drawer.h"

#include "imaging/picture.h"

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
    crew_.wait();
}

void Drawer::draw(std::shared_ptr<const imaging::PictureData> picture, QSize target)
{
    const std::uint64_t ticket = ++latest_;
    if (const std::optional<QImage> kept = drawn_.find({picture->file(), target})) {
        // The running draw stops at the ticket; the waiting one is not wanted.
        {
            const std::lock_guard lock(mutex_);
            waiting_.reset();
        }
        busy_ = true;
        deliver({ticket, *kept, true, {picture->file(), target}});
        return;
    }
    bool start = false;
    {
        const std::lock_guard lock(mutex_);
        waiting_ = Job{std::move(picture), target, ticket};
        start = !working_;
        working_ = true;
    }
    busy_ = true;
    // The worker already taking draws takes this one next.
    if (start && !crew_.start("lumora-draw", [this] { work(); })) {
        {
            const std::lock_guard lock(mutex_);
            waiting_.reset();
            working_ = false;
        }
        deliver({ticket, {}, false, {}});  // no thread to be had: as if out of memory
    }
}

void Drawer::cancel()
{
    ++latest_;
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
    try {
        deliver({job.ticket,
                 job.picture->render(job.target, imaging::Cancel(latest_, job.ticket)),
                 true,
                 {job.picture->file(), job.target}});
    } catch (const imaging::Cancelled&) {
        // A newer request took its place; that one's result is what counts.
    } catch (...) {
        // Whatever went wrong, this picture cannot be shown, and an exception
        // left to leave the worker would end the program.
        deliver({job.ticket, {}, false, {}});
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
    {
        const std::lock_guard lock(mutex_);
        result.swap(done_);
    }
    if (!result)
        return;
    // A picture drawn whole is kept, whether or not a newer request has come:
    // a step back to it is then served at once.
    if (result->ok && result->key.target.isValid())
        drawn_.keep(result->key, result->image);
    if (result->ticket != latest_.load())
        return;
    busy_ = false;
    if (result->ok)
        emit drawn(result->image);
    else
        emit failed();
}

}
