// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/drawer.h"

#include "imaging/picture.h"

#include <pthread.h>

namespace runtime::detail {

Drawer::Drawer(QObject* parent) : QObject(parent), thread_([this] { work(); }) {}

Drawer::~Drawer()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.reset();
    }
    ++latest_;
    wake_.notify_one();
    thread_.join();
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
    pthread_setname_np(pthread_self(), "lumora-draw");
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

// On the drawing thread: it reads the picture's file and touches no widget.
void Drawer::run(const Job& job)
{
    ++begun_;
    try {
        deliver(job.ticket, job.picture->render(job.target, imaging::Cancel(latest_, job.ticket)), true);
    } catch (const imaging::Cancelled&) {
        // A newer request took its place; that one's result is what counts.
    } catch (...) {
        // Whatever went wrong, this picture cannot be shown, and an exception
        // left to leave the thread would end the program.
        deliver(job.ticket, {}, false);
    }
}

// The result goes back as a queued call, so it is handled on the owner's
// thread; there a result that a newer request has superseded is dropped.
void Drawer::deliver(std::uint64_t ticket, const QImage& image, bool ok)
{
    QMetaObject::invokeMethod(
        this,
        [this, ticket, image, ok] {
            if (ticket != latest_.load())
                return;
            busy_ = false;
            if (ok)
                emit drawn(image);
            else
                emit failed();
        },
        Qt::QueuedConnection);
}

}
