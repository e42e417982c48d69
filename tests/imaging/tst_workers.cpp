// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel

// The workers every draw and decoder's helper runs on: kept, bounded, never
// queued behind a task that waits, and whole again in a forked child.

#include "imaging/workers.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace imaging;

namespace {

// Holds tasks until it is opened.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }
    void open()
    {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Opens the gate however its scope is left, a failed check's return too, so
// that the Crew before it does not wait for ever.
struct OpenOnExit {
    Gate& gate;
    ~OpenOnExit() { gate.open(); }
};

}

class TestWorkers : public QObject {
    Q_OBJECT

private slots:
    // Draw after draw runs on the same few threads: none is made per draw.
    void tasksRunOnKeptThreads()
    {
        std::mutex mutex;
        std::set<pid_t> seen;  // kernel thread ids: a thread ended is not soon renumbered
        for (int i = 0; i < 200; ++i) {
            Crew crew;
            QVERIFY(crew.start("lumora-test", [&] {
                const std::lock_guard lock(mutex);
                seen.insert(::gettid());
            }));
        }
        QVERIFY(!seen.count(::gettid()));
        QVERIFY2(seen.size() <= size_t(maxWorkers), qPrintable(QString::number(seen.size())));
    }

    // While every worker is busy a task is refused, not queued; once they are
    // free again the same workers take new tasks.
    void noMoreThanTheMostAtOnce()
    {
        Gate gate;
        std::atomic<int> ran{0};
        {
            Crew crew;
            const OpenOnExit opener{gate};
            int started = 0;
            for (int i = 0; i < maxWorkers + 3; ++i)
                started += crew.start("lumora-test", [&] {
                    gate.pass();
                    ++ran;
                });
            QCOMPARE(started, maxWorkers);
            gate.open();
        }
        QCOMPARE(ran.load(), maxWorkers);
        Crew again;
        QVERIFY(again.start("lumora-test", [&] { ++ran; }));
        again.wait();
        QCOMPARE(ran.load(), maxWorkers + 1);
    }

    // Each of the most tasks starts a helper of its own and waits for it: a
    // pool that queued the helpers behind their waiting parents would hang.
    void aTaskThatWaitsForItsHelperNeverWaitsForItself()
    {
        Gate gate;
        std::atomic<int> helped{0}, inline_{0};
        {
            Crew parents;
            const OpenOnExit opener{gate};
            for (int i = 0; i < maxWorkers; ++i)
                QVERIFY(parents.start("lumora-test", [&] {
                    gate.pass();
                    Crew helpers;
                    if (!helpers.start("lumora-test", [&] { ++helped; }))
                        ++inline_;  // no worker free: the parent does the work itself
                }));
            gate.open();
        }
        QCOMPARE(helped + inline_, maxWorkers);
    }

    // A child of fork() has none of its parent's workers, and hires its own.
    void aForkedChildHiresItsOwn()
    {
#if defined(__SANITIZE_THREAD__)
        QSKIP("ThreadSanitizer does not start threads after a fork of a process with threads");
#endif
        {
            Crew crew;
            QVERIFY(crew.start("lumora-test", [] {}));
        }
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            ::alarm(20);  // a child that waits for workers it does not have ends here
            std::atomic<bool> ran{false};
            {
                Crew crew;
                if (!crew.start("lumora-test", [&] { ran = true; }))
                    ::_exit(2);
            }
            ::_exit(ran ? 0 : 3);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY2(!WIFSIGNALED(status), "the child's task never ran");
        QCOMPARE(WEXITSTATUS(status), 0);
        // And the parent hires again after the fork.
        Crew crew;
        QVERIFY(crew.start("lumora-test", [] {}));
    }
};

QTEST_APPLESS_MAIN(TestWorkers)
#include "tst_workers.moc"
