// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/drawer.h"

#include "imaging/picture.h"

#include <QThread>

namespace runtime::detail {

Drawer::Drawer(QObject* parent) : QObject(parent), thread_(QThread::create([this] { work(); }))
{
    thread_->setObjectName("lumora-draw");  // the thread's name, as ps and /proc show it
    courier_.moveToThread(thread_.get());
    connect(&courier_, &Courier::ready, this, &Drawer::collect, Qt::QueuedConnection);
    thread_->start();
}

Drawer::~Drawer()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.reset();
    }
    ++latest_;
    wake_.notify_one();
    thread_->wait();
    // The thread let go of this lock last of all. Taking it once more makes
    // that order plain to ThreadSanitizer, which does not see inside
    // QThread::wait, before the lock and its condition are destroyed.
    const std::lock_guard lock(mutex_);
}

void Drawer::draw(std::shared_ptr<const imaging::PictureData> picture, QSize target)
{
    const std::uint64_t ticket = ++latest_;
    {
        const std::lock_guard lock(mutex_);
        waiting_ = Job{std::move(picture), target, ticket};
    }
    busy_ = true;
    wake_.notify_one();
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

void Drawer::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || waiting_; });
            if (stopping_)
                return;
            job = std::move(*waiting_);
            waiting_.reset();
        }
        run(job);
    }
}

// On the drawing thread: it reads the picture's file, and of the objects of
// Qt touches only its courier.
void Drawer::run(const Job& job)
{
    ++begun_;
    try {
        deliver({job.ticket, job.picture->render(job.target, imaging::Cancel(latest_, job.ticket)), true});
    } catch (const imaging::Cancelled&) {
        // A newer request took its place; that one's result is what counts.
    } catch (...) {
        // Whatever went wrong, this picture cannot be shown, and an exception
        // left to leave the thread would end the program.
        deliver({job.ticket, {}, false});
    }
}

// The result waits in one slot, a later one taking an earlier one's place,
// and the courier's queued signal has the owner's thread collect it.
void Drawer::deliver(Result result)
{
    {
        const std::lock_guard lock(mutex_);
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
    if (!result || result->ticket != latest_.load())
        return;
    busy_ = false;
    if (result->ok)
        emit drawn(result->image);
    else
        emit failed();
}

}
