// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel

// Which files are drawn ahead of the user's steps, for each way of stepping.

#include "neighbours.h"

#include <QTest>

#include <vector>

using Rows = std::vector<int>;
Q_DECLARE_METATYPE(Rows)

class TestNeighbours : public QObject {
    Q_OBJECT

private slots:
    void around_data()
    {
        QTest::addColumn<Rows>("shown");  // the rows shown in turn
        QTest::addColumn<int>("count");
        QTest::addColumn<Rows>("ahead");  // wanted after the last, the most wanted first
        QTest::newRow("a first picture: the next, and the one before") << Rows{5} << 10 << Rows{6, 4};
        QTest::newRow("a first picture at the top") << Rows{0} << 10 << Rows{1};
        QTest::newRow("one step down: two further down") << Rows{5, 6} << 10 << Rows{7, 8, 5};
        QTest::newRow("three steps down") << Rows{2, 3, 4, 5} << 20 << Rows{6, 7, 8, 9, 4};
        QTest::newRow("a held key: six ahead at most")
            << Rows{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 20 << Rows{10, 11, 12, 13, 14, 15, 8};
        QTest::newRow("steps up: ahead is up") << Rows{8, 7, 6} << 10 << Rows{5, 4, 3, 7};
        QTest::newRow("a turn starts the run again") << Rows{2, 3, 4, 3} << 10 << Rows{2, 1, 4};
        QTest::newRow("a jump down: one ahead that way") << Rows{2, 3, 9} << 20 << Rows{10, 8};
        QTest::newRow("a jump up turns the direction") << Rows{9, 2} << 20 << Rows{1, 3};
        QTest::newRow("near the end: what is left of the list") << Rows{6, 7, 8} << 10 << Rows{9, 7};
        QTest::newRow("at the end: only the one before") << Rows{7, 8, 9} << 10 << Rows{8};
        QTest::newRow("the same row again is no step") << Rows{3, 4, 4} << 10 << Rows{5, 6, 3};
        QTest::newRow("a list of one") << Rows{0} << 1 << Rows{};
    }
    void around()
    {
        QFETCH(Rows, shown);
        QFETCH(int, count);
        QFETCH(Rows, ahead);
        runtime::detail::Neighbours neighbours;
        Rows last;
        for (int row : shown)
            last = neighbours.around(row, count);
        QCOMPARE(last, ahead);
    }

    // A new list starts with no steps: a run down the old one does not carry over.
    void aNewListForgetsTheSteps()
    {
        runtime::detail::Neighbours neighbours;
        for (int row : {8, 7, 6, 5})
            neighbours.around(row, 10);
        neighbours.forget();
        QCOMPARE(neighbours.around(4, 10), (Rows{5, 3}));
    }
};

QTEST_GUILESS_MAIN(TestNeighbours)
#include "tst_neighbours.moc"
