// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "runtime/runtime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace runtime;

// Checks the palette, the message box, the replaceable services and the reporting of errors that
// leave an event. The message box tests use a real box, closed by a queued timer. The tests of End
// and of error reporting put recording functions in place of the services through
// ServicesOverride, which is bound to a scope.
class TestRuntime : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other tests. The title is expected later, both on the real message box
    // and in the error report's log.
    void initTestCase() { setAppTitle("Probe"); }

    void qbColor_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        // Red, green and blue for each palette number, the row index being the argument to
        // QBColor.
        const int table[16][3] = {
            {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},   {128, 0, 0}, {128, 0, 128},
            {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255},     {0, 255, 0}, {0, 255, 255},
            {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
        };
        for (int n = 0; n < 16; ++n)
            QTest::addRow("colour %d", n) << n << table[n][0] << table[n][1] << table[n][2];
    }
    void qbColor()
    {
        QFETCH(int, n);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        const Color c = QBColor(n);
        // Red sits in the lowest byte, then green, then blue. Colour 1 is {0, 0, 128}, so 128 <<
        // 16 = 8388608; colour 14 is {255, 255, 0}, so 255 + 65280 = 65535.
        QCOMPARE(c, Color(r | g << 8 | b << 16));
    }

    // The two values just outside the valid range of 0 to 15.
    void qbColorOutOfRange_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("negative") << -1;
        QTest::newRow("past the palette") << 16;
    }
    void qbColorOutOfRange()
    {
        QFETCH(int, n);
        // The error number is checked as well as the type. An exception of another type is not
        // caught here and fails the test too.
        try {
            QBColor(n);
            QFAIL("no error");
        } catch (const RuntimeError& e) {
            QCOMPARE(e.number(), err::InvalidArgument);
        }
    }

    // The argument to MsgBox joins a button set and an icon with "|"; a set without an icon
    // expects NoIcon.
    void msgBoxButtons_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("press");  // QMessageBox::StandardButton, or 0 to close with Esc
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttonCount");
        using B = QMessageBox;
        QTest::newRow("OK only, no icon") << 0 << int(B::Ok) << mb::OK << int(B::NoIcon) << 1;
        // With a single button, Esc counts as pressing it, so the answer is still OK.
        QTest::newRow("OK only closed with Esc") << 0 << 0 << mb::OK << int(B::NoIcon) << 1;
        QTest::newRow("OK/Cancel, Cancel") << mb::OKCancel << int(B::Cancel) << mb::Cancel << int(B::NoIcon) << 2;
        QTest::newRow("abort retry ignore, critical")
            << (mb::AbortRetryIgnore | mb::Critical) << int(B::Ignore) << mb::Ignore << int(B::Critical) << 3;
        QTest::newRow("yes no cancel, question")
            << (mb::YesNoCancel | mb::Question) << int(B::No) << mb::No << int(B::Question) << 3;
        QTest::newRow("yes no, exclamation")
            << (mb::YesNo | mb::Exclamation) << int(B::Yes) << mb::Yes << int(B::Warning) << 2;
        QTest::newRow("retry cancel, information")
            << (mb::RetryCancel | mb::Information) << int(B::Retry) << mb::Retry << int(B::Information) << 2;
    }
    void msgBoxButtons()
    {
        QFETCH(int, buttons);
        QFETCH(int, press);
        QFETCH(int, answer);
        QFETCH(int, icon);
        QFETCH(int, buttonCount);
        QString title, text;
        // No icon and no button count is -1, so the comparisons below fail if the box was never
        // inspected.
        int shownIcon = -1, shownButtons = -1;
        // MsgBox does not return until the box is closed, so the closing has to be queued before
        // the call. The timer fires inside the box's own event loop, while the locals it captures
        // are still alive.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // Everything is read before the click or key press, since closing the box lets MsgBox
            // return.
            title = box->windowTitle();
            text = box->text();
            shownIcon = box->icon();
            shownButtons = int(box->buttons().size());
            // 0 is free to mean Esc because no standard button has that value.
            if (press)
                box->button(QMessageBox::StandardButton(press))->click();
            else
                QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
        });
        QCOMPARE(MsgBox("Prompt text", buttons), answer);
        QCOMPARE(title, QStringLiteral("Probe"));
        QCOMPARE(text, QStringLiteral("Prompt text"));
        QCOMPARE(shownIcon, icon);
        QCOMPARE(shownButtons, buttonCount);
    }

    void servicesOverrideRestores()
    {
        std::vector<int> ends;
        {
            // Only the end service is replaced. The empty places for the message box and the error
            // line keep what was there, which the check on msgBox below relies on.
            ServicesOverride guard({{}, [&](int s) { ends.push_back(s); }, {}});
            End();
            // End() without an argument passes status 0.
            QCOMPARE(ends, std::vector<int>{0});
            QVERIFY(services().msgBox);  // what was not replaced stays
        }
        QCOMPARE(ends.size(), size_t(1));
    }

    // A RuntimeError keeps its own number and text, bad_alloc becomes error 7, and any other
    // standard exception becomes error 51 with its what() text at the end.
    void untrappedErrorsAreReported_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("run-time error") << 0 << "Run-time error '76': Path not found: /x";
        QTest::newRow("out of memory") << 1 << "Run-time error '7': Out of memory";
        QTest::newRow("any other exception") << 2 << "Run-time error '51': Internal error: boom";
    }
    void untrappedErrorsAreReported()
    {
        QFETCH(int, kind);
        QFETCH(QString, line);
        // All three services write to one log, so the comparison checks their order as well as
        // their text: the box first, then the error line, then the end with status 1.
        std::vector<std::string> log;
        ServicesOverride guard({
            [&](const String& prompt, int buttons, const String& title) {
                log.push_back("box " + title + " | " + prompt + " | " + std::to_string(buttons));
                return mb::OK;
            },
            [&](int status) { log.push_back("end " + std::to_string(status)); },
            [&](const String& l) { log.push_back("stderr " + l); },
        });
        raiseEvent([&] {
            if (kind == 0)
                throw RuntimeError(76, "Path not found: /x");
            if (kind == 1)
                throw std::bad_alloc();
            throw std::logic_error("boom");
        });
        const std::string l = line.toStdString();
        QCOMPARE(log, (std::vector<std::string>{"box Probe | " + l + " | 16", "stderr " + l, "end 1"}));
    }

    void handledEventReportsNothing()
    {
        // One counter serves all three services, so a call to whichever of them makes it nonzero.
        int boxes = 0;
        ServicesOverride guard({[&](auto&&...) { return ++boxes; }, [&](int) { ++boxes; }, [&](auto&&) { ++boxes; }});
        int ran = 0;
        raiseEvent([&] { ++ran; });
        QCOMPARE(ran, 1);
        QCOMPARE(boxes, 0);
    }
};

// The message box tests need a widget application, which this main provides.
QTEST_MAIN(TestRuntime)
#include "tst_runtime.moc"
