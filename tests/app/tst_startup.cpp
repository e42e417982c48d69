// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "tests/support/appwindow.h"
#include "tests/support/input.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <vector>

using testsupport::AppWindow;

namespace {

// Drives the application's window as a user would and checks its start-up state, the filter box,
// the exit button, error reports and the end of the event loop. Apart from the stock combo check,
// each test builds its own AppWindow and compares the runtime controls, the Qt widgets behind them
// or both. Where a message box or program end could be reached, a Recorder installed through
// ServicesOverride turns the calls into strings. initTestCase has to run first, since it makes the
// folder and files the lists are expected to show.
QStringList filesOf(const runtime::FileListBox& list)
{
    QStringList names;
    for (int i = 0; i < list.ListCount(); ++i)
        names << QString::fromStdString(list.List(i));
    return names;
}

QStringList itemsOf(const runtime::ComboBox& box)
{
    QStringList items;
    for (int i = 0; i < box.ListCount(); ++i)
        items << QString::fromStdString(box.List(i));
    return items;
}

// In Combo1's item order, so a list index also finds the pattern File1 should get: index 2 is
// "*.gif".
const QStringList filters = {"*.bmp;*.gif", "*.bmp", "*.gif", "*.*"};

// What the runtime's services were asked to do, in order.
struct Recorder {
    // One entry per call, its kind and arguments joined by "|", as in "end|0", so comparing the
    // list checks order as well as content.
    QStringList events;
    // Kept apart from the entry so errorReport can check the prompt without fixing its whole
    // wording.
    QString lastPrompt;

    // The functions capture this, so the Recorder must outlive the override holding them; the
    // tests declare it first, which destroys it last. Unlike the default end service, the one here
    // returns to its caller.
    runtime::Services services()
    {
        return {
            [this](const runtime::String& prompt, int buttons, const runtime::String& title) {
                lastPrompt = QString::fromStdString(prompt);
                events
                    << QStringLiteral("box|%1|%2|%3").arg(lastPrompt).arg(buttons).arg(QString::fromStdString(title));
                // Answers at once, so no modal box waits for a user.
                return runtime::mb::OK;
            },
            [this](int status) { events << QStringLiteral("end|%1").arg(status); },
            [this](const runtime::String& line) {
                events << QStringLiteral("line|%1").arg(QString::fromStdString(line));
            },
        };
    }
};

}

// Qt Test runs the private slots in the order they are declared, and runs a test once for each row
// of the _data slot that shares its name.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void formLoad();
    void typingNeverChoosesAFilter_data();
    void typingNeverChoosesAFilter();
    void stockComboChoosesOnEnter();
    void choosingFromTheList_data();
    void choosingFromTheList();

    void exitButton();
    void errorReport_data();
    void errorReport();
    // Last: it runs the application's event loop to its end.
    void closingTheWindow();

private:
    QTemporaryDir folder_;
};

void TestStartup::initTestCase()
{
    runtime::prepare(app::project());
    QVERIFY(folder_.isValid());
    // The upper-case b.GIF shows that "*.gif" matches whatever the case; c.png and d.txt are
    // listed under "*.*" alone.
    for (const char* name : {"a.bmp", "b.GIF", "c.png", "d.txt"}) {
        QFile f(folder_.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The lists start at the process's folder, so it must be set before any window.
    QVERIFY(QDir::setCurrent(folder_.path()));
}

void TestStartup::formLoad()
{
    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    window::frmPic& frm = w.frm;
    // Symbolic links in the temporary folder's path are resolved here, because the controls are
    // expected to report the resolved path.
    const QString here = QDir::current().canonicalPath();

    QCOMPARE(QString::fromStdString(frm.Dir1.Path()), here);
    QCOMPARE(QString::fromStdString(frm.File1.Path()), here);
    QCOMPARE(QString::fromStdString(frm.File1.Pattern()), QStringLiteral("*.bmp;*.gif"));
    QCOMPARE(filesOf(frm.File1), QStringList({"a.bmp", "b.GIF"}));
    // The view's own model is counted too, so the widget must show the same two files the control
    // reports.
    QCOMPARE(static_cast<QAbstractItemView*>(w.widget("File1"))->model()->rowCount(), 2);
    QCOMPARE(frm.File1.FontSize(), 20.0f);
    QCOMPARE(w.widget("File1")->font().pointSizeF(), 20.0);

    QCOMPARE(itemsOf(frm.Combo1), filters);
    // -1 means nothing is chosen: the text in the box is a prompt, not one of its four items.
    QCOMPARE(frm.Combo1.ListIndex(), -1);
    QCOMPARE(QString::fromStdString(frm.Combo1.Text()), QStringLiteral("Select Filter!"));
    auto* box = static_cast<QComboBox*>(w.widget("Combo1"));
    QCOMPARE(box->count(), 4);
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(box->lineEdit()->text(), QStringLiteral("Select Filter!"));
}

// How the user leaves the text field after typing.
enum class Leave { Return, Enter, Tab, BackTab, ClickElsewhere, OtherWindow };

// Every row but the last types the exact text of an item, which a stock editable box takes as a
// choice on Return. The last types a pattern that is not in the list and must not be added to it.
void TestStartup::typingNeverChoosesAFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Leave>("leave");
    QTest::newRow("an item's text, Return") << "*.gif" << Leave::Return;
    QTest::newRow("an item's text, keypad Enter") << "*.gif" << Leave::Enter;
    QTest::newRow("an item's text, Tab") << "*.bmp" << Leave::Tab;
    QTest::newRow("an item's text, Shift+Tab") << "*.bmp" << Leave::BackTab;
    QTest::newRow("an item's text, a click on the file list") << "*.*" << Leave::ClickElsewhere;
    QTest::newRow("an item's text, another window") << "*.gif" << Leave::OtherWindow;
    QTest::newRow("a new filter, Return") << "*.png" << Leave::Return;
}

void TestStartup::typingNeverChoosesAFilter()
{
    QFETCH(QString, typed);
    QFETCH(Leave, leave);

    AppWindow w;
    // Focus and key input need the active window, not merely an exposed one.
    QVERIFY(QTest::qWaitForWindowActive(w.window()));
    auto* box = static_cast<QComboBox*>(w.widget("Combo1"));
    // Set up before the typing, so a Click raised by any step below is counted.
    QSignalSpy clicks(w.frm.Combo1.impl(), &runtime::detail::ControlImpl::Click);

    // Into the text as a user does: a click on it, select all, type.
    testsupport::click(box->lineEdit());
    QTRY_VERIFY(box->hasFocus());
    testsupport::press(box, Qt::Key_A, Qt::ControlModifier);
    testsupport::type(box, typed);
    QCOMPARE(box->lineEdit()->text(), typed);

    // Shown for OtherWindow alone, but declared ahead of the switch so that it stays open until
    // the checks are done.
    QWidget other;
    switch (leave) {
    case Leave::Return: testsupport::press(box, Qt::Key_Return); break;
    case Leave::Enter: testsupport::press(box, Qt::Key_Enter, Qt::KeypadModifier); break;
    case Leave::Tab: testsupport::press(box, Qt::Key_Tab); break;
    case Leave::BackTab: testsupport::press(box, Qt::Key_Backtab, Qt::ShiftModifier); break;
    case Leave::ClickElsewhere: testsupport::click(w.widget("File1")); break;
    case Leave::OtherWindow:
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        break;
    }
    // The other four ways move the focus away. Waiting for that gives a choice made on leaving the
    // field time to happen before the checks.
    if (leave != Leave::Return && leave != Leave::Enter)
        QTRY_VERIFY(!box->hasFocus());

    // Had a typed "*.gif" been taken as a choice, there would be a Click, index 2 and b.GIF alone
    // in the file list.
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(w.frm.Combo1.ListIndex(), -1);
    QCOMPARE(QString::fromStdString(w.frm.File1.Pattern()), QStringLiteral("*.bmp;*.gif"));
    QCOMPARE(itemsOf(w.frm.Combo1), filters);
    QCOMPARE(filesOf(w.frm.File1), QStringList({"a.bmp", "b.GIF"}));
}

void TestStartup::stockComboChoosesOnEnter()
{
    // What the filter box must not do: the stock box picks the item matching typed text.
    QComboBox stock;
    stock.setEditable(true);
    // Typed text is not added as an item, so the activation below comes from matching an existing
    // one.
    stock.setInsertPolicy(QComboBox::NoInsert);
    stock.addItems(filters);
    // Adding items to an empty box makes the first one current, so the index is cleared to give
    // the same start as Combo1.
    stock.setCurrentIndex(-1);
    stock.setEditText(QStringLiteral("Select Filter!"));
    stock.show();
    QVERIFY(QTest::qWaitForWindowActive(&stock));
    // Qt sends activated for a user's choice, not for an index set in code.
    QSignalSpy activated(&stock, &QComboBox::activated);

    testsupport::press(&stock, Qt::Key_A, Qt::ControlModifier);
    testsupport::type(&stock, QStringLiteral("*.gif"));
    testsupport::press(&stock, Qt::Key_Return);

    QCOMPARE(activated.count(), 1);
    // The signal carries the item's index, and "*.gif" is filters[2].
    QCOMPARE(activated.first().first().toInt(), 2);
}

// How the user picks an item from the list.
enum class Pick { AltDownArrowsReturn, F4ArrowsEnter, ClosedBoxArrows, Mouse };

// item is an index into filters, and files is what File1 must list afterwards: item 3, "*.*",
// gives all four names.
void TestStartup::choosingFromTheList_data()
{
    QTest::addColumn<Pick>("pick");
    QTest::addColumn<int>("item");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("*.bmp, Alt+Down, arrows, Return") << Pick::AltDownArrowsReturn << 1 << QStringList({"a.bmp"});
    QTest::newRow("*.gif, F4, arrows, keypad Enter") << Pick::F4ArrowsEnter << 2 << QStringList({"b.GIF"});
    QTest::newRow("*.*, arrows on the closed box")
        << Pick::ClosedBoxArrows << 3 << QStringList({"a.bmp", "b.GIF", "c.png", "d.txt"});
    QTest::newRow("*.gif, a click on the item") << Pick::Mouse << 2 << QStringList({"b.GIF"});
    QTest::newRow("*.bmp;*.gif after typing, a click") << Pick::Mouse << 0 << QStringList({"a.bmp", "b.GIF"});
}

void TestStartup::choosingFromTheList()
{
    QFETCH(Pick, pick);
    QFETCH(int, item);
    QFETCH(QStringList, files);

    AppWindow w;
    QVERIFY(QTest::qWaitForWindowActive(w.window()));
    auto* box = static_cast<QComboBox*>(w.widget("Combo1"));
    QSignalSpy clicks(w.frm.Combo1.impl(), &runtime::detail::ControlImpl::Click);
    testsupport::click(box->lineEdit());
    QTRY_VERIFY(box->hasFocus());
    // Makes the text match no item, so every way of picking starts from something the user typed.
    testsupport::type(box, QStringLiteral("x"));

    QAbstractItemView* view = box->view();
    if (pick == Pick::ClosedBoxArrows) {
        // The index starts at -1, so reaching item 3 takes four presses, with i from 0 to 3.
        for (int i = 0; i <= item; ++i)
            testsupport::press(box, Qt::Key_Down);
        QVERIFY(!view->isVisible());
        // Each arrow chooses the next item, as on a closed drop-down list.
        QCOMPARE(clicks.count(), item + 1);
    } else if (pick == Pick::Mouse) {
        box->showPopup();  // the arrow of the box; its place is the style's
        QTRY_VERIFY(view->isVisible());
        // The open list is a window of its own, so the row's centre is mapped from the viewport to
        // that window and the click is sent there.
        QTest::mouseClick(
            view->window()->windowHandle(), Qt::LeftButton, {},
            view->viewport()->mapTo(view->window(), view->visualRect(view->model()->index(item, 0)).center()));
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(clicks.count(), 1);
    } else {
        if (pick == Pick::AltDownArrowsReturn)
            testsupport::press(box, Qt::Key_Down, Qt::AltModifier);
        else
            testsupport::press(box, Qt::Key_F4);
        QTRY_VERIFY(view->isVisible());
        // Stops at the wanted row. The limit of 8, twice the number of items, ends the loop if the
        // arrows never get there, and the next check then fails.
        for (int i = 0; i < 8 && view->currentIndex().row() != item; ++i)
            QTest::keyClick(view->window()->windowHandle(), Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), item);
        // Arrows in the open list only move the highlight; the single Click comes with the key
        // that closes it.
        QCOMPARE(clicks.count(), 0);
        if (pick == Pick::AltDownArrowsReturn)
            QTest::keyClick(view->window()->windowHandle(), Qt::Key_Return);
        else
            QTest::keyClick(view->window()->windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(clicks.count(), 1);
    }

    QCOMPARE(w.frm.Combo1.ListIndex(), item);
    QCOMPARE(QString::fromStdString(w.frm.File1.Pattern()), filters[item]);
    QCOMPARE(filesOf(w.frm.File1), files);
}

void TestStartup::exitButton()
{
    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    Recorder seen;
    // Has to be in place before the click, as the default end service would exit the test process.
    runtime::ServicesOverride guard(seen.services());

    testsupport::click(w.widget("Command1"));

    // The box must come before the end. The 0 between prompt and title is the buttons value, and
    // the last 0 is the exit status.
    QCOMPARE(seen.events, QStringList({"box|Thank You For Using Lumora 1.0!|0|GoodBye", "end|0"}));
}

// route selects the way the error is thrown; number and description must come through unchanged in
// the report.
void TestStartup::errorReport_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description");
    QTest::newRow("click on a control") << "click" << 53 << "File not found";
    QTest::newRow("Load handler") << "load" << 481 << "Invalid picture";
    QTest::newRow("raiseEvent") << "direct" << 76 << "Path not found";
}

void TestStartup::errorReport()
{
    QFETCH(QString, route);
    QFETCH(int, number);
    QFETCH(QString, description);

    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    Recorder seen;
    runtime::ServicesOverride guard(seen.services());
    // Captures copies, so the handler does not refer to this function's locals.
    const auto fail = [number, d = description.toStdString()] { throw runtime::RuntimeError(number, d); };

    if (route == "click") {
        w.form->bind(w.frm.Command2, runtime::Event::Click, fail);
        testsupport::click(w.widget("Command2"));
    } else if (route == "load") {
        w.form->bind(w.frm.Command2, runtime::Event::Load, fail);
        // The window is already up, so Load is raised by hand to reach the handler just bound.
        w.form->raiseLoad();
    } else {
        runtime::raiseEvent(fail);
    }

    // reportError makes three calls: box, line, end. For the first row, both box and line carry
    // "Run-time error '53': File not found".
    QCOMPARE(seen.events.size(), 3);
    const QString prompt = seen.lastPrompt;
    QVERIFY2(prompt.contains(QString::number(number)), qPrintable(prompt));
    QVERIFY2(prompt.contains(description), qPrintable(prompt));
    QVERIFY(seen.events[0].startsWith(QStringLiteral("box|%1|").arg(prompt)));
    QVERIFY(seen.events[0].endsWith(QStringLiteral("|Lumora")));
    QCOMPARE(seen.events[1], QStringLiteral("line|%1").arg(prompt));
    QVERIFY(seen.events[2].startsWith(QStringLiteral("end|")));
    // Any status except 0 passes, since 0 would report success to whoever started the program.
    QVERIFY2(seen.events[2] != QStringLiteral("end|0"), qPrintable(seen.events[2]));
}

void TestStartup::closingTheWindow()
{
    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    Recorder seen;
    // No service should be called here; an unexpected box or end becomes an entry that fails the
    // last check instead of blocking or exiting.
    runtime::ServicesOverride guard(seen.services());
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);

    QTimer stuck;
    stuck.setSingleShot(true);
    // If closing the window does not end the loop, this does so after 10 seconds with status 99,
    // so the test fails rather than hangs.
    connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    stuck.start(10000);
    // The zero timer fires once exec is running, so the close happens inside the loop it is meant
    // to end.
    QTimer::singleShot(0, w.window(), [&w] { w.window()->close(); });
    const int status = QApplication::exec();

    QCOMPARE(status, 0);
    QCOMPARE(lastClosed.count(), 1);
    QVERIFY(!w.window()->isVisible());
    QCOMPARE(seen.events, QStringList());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
