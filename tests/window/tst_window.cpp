// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "tests/support/appwindow.h"
#include "tests/support/heart.h"
#include "tests/support/input.h"

#include "listmodel.h"
#include "window/windowdef.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <span>

using testsupport::AppWindow;
using testsupport::BareWindow;
using testsupport::px;
using testsupport::widgetOf;

namespace {

// Colours the grabbed pixels are compared with: peach is the window's back, light yellow that of
// the drive box and folder list, white that of the file list and the filter's text field, orange
// the face of Command2; red and grey are the two inks of the heart.
const QColor peach(255, 224, 192);
const QColor orange(255, 128, 0);
const QColor white(255, 255, 255);
const QColor lightYellow(255, 255, 192);
const QColor red(255, 0, 0);
const QColor grey(128, 128, 128);

// The first pixel of `image` that differs from `expected(x, y)` ("" when none);
// an invalid expected colour stands for a fully transparent pixel.
QString firstMismatch(const QImage& image, QSize size, QPoint at, const std::function<QColor(int, int)>& expected)
{
    // The finding is handed back as text because QVERIFY2 returns only from the function it stands
    // in: the test itself has to make the check, and it prints this string when the string is not
    // empty. The scan goes row by row, so the topmost mismatch is reported.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb got = image.pixel(at.x() + x, at.y() + y);
            const QColor want = expected(x, y);
            // QColor built from a QRgb drops the alpha, so alpha is tested separately. A wanted
            // colour must be fully opaque and a wanted gap fully clear; a pixel of alpha 128 fails
            // either way, which catches soft edges.
            const bool same = want.isValid() ? qAlpha(got) == 255 && QColor(got).rgb() == want.rgb() : qAlpha(got) == 0;
            if (!same)
                return QStringLiteral("pixel (%1,%2): got %3 alpha %4, expected %5")
                    .arg(x)
                    .arg(y)
                    .arg(QColor(got).name())
                    .arg(qAlpha(got))
                    .arg(want.isValid() ? want.name() : QStringLiteral("transparent"));
        }
    }
    // A null string is also empty, so callers test isEmpty().
    return {};
}

// The first pixel of `image` in `area` that is not `want` ("" when none).
QString firstOtherThan(const QImage& image, QRect area, QColor want)
{
    // QRect's bottom() and right() are the last row and column inside it, hence <=. An area of no
    // width or height runs no iteration and yields "", the same as a match, so a caller with a
    // computed area must first check that it has a useful size.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)) != want)
                return QStringLiteral("pixel (%1,%2) of %3x%4 is %5, want %6")
                    .arg(x)
                    .arg(y)
                    .arg(image.width())
                    .arg(image.height())
                    .arg(QColor(image.pixel(x, y)).name(), want.name());
    return {};
}

// How many pixels of two grabs of one widget differ enough to be seen: by 48
// levels or more in some channel.
int visiblyDifferent(const QImage& a, const QImage& b)
{
    // Grabs of unequal size cannot be paired pixel by pixel, so they count as wholly different: an
    // 81 x 33 first image gives 2673.
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p(a.pixel(x, y)), q(b.pixel(x, y));
            // The largest difference of the three channels decides, not their sum. From
            // (255,255,192) to (255,224,192) is 31 and goes uncounted; to (255,200,192) is 55 and
            // counts.
            const int d = std::max(
                {std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
            count += d >= 48 ? 1 : 0;
        }
    }
    return count;
}

// The part of a closed drop-down list's face that only its back colour covers:
// right of its text, left of its arrow, inside its frame.
QRect bareFace(QComboBox* box)
{
    // initFrom() copies what a plain widget knows, such as rectangle, state and palette. Whether
    // the box is editable is not part of that and is set by hand, since a style may place the
    // arrow by it.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
    const int textEnd = box->fontMetrics().horizontalAdvance(box->currentText()) + 12;
    // Both corners belong to the rectangle. For a box 21 pixels high the rows are 3 to 17, fifteen
    // of them. A text long enough to reach the arrow would leave no width, so dropDownFace checks
    // the size before it uses the area.
    return QRect(QPoint(textEnd, 3), QPoint(arrow.left() - 3, box->height() - 4));
}

// The arrow on its 21 x 21 picture, as a formula: a triangle centred on column 10 that widens by
// one pixel on each side per row. Row 5 is black at x = 10 alone, row 14 from x = 1 to 19; rows
// above and below are white.
QColor upArrowPixel(int x, int y)
{
    const bool black = y >= 5 && y <= 14 && std::abs(x - 10) <= y - 5;
    return black ? Qt::black : Qt::white;
}

// The heart as it is written down in tests/support/heart.h, pixel by pixel.
QColor heartPixel(int size, int x, int y)
{
    // value(y) gives an empty string for a row that does not exist, and the range check on x
    // treats a short row alike: both end up as clear, which becomes an invalid colour and so means
    // transparent to firstMismatch.
    const QString row = heart::expected(size).value(y);
    switch (x >= 0 && x < row.size() ? row[x].toLatin1() : heart::clear) {
    case heart::red: return red;
    case heart::grey: return grey;
    default: return {};
    }
}

}

// Tests of the main window as the user meets it: geometry, pictures, colours, clicks, tab order
// and focus. Qt Test runs the private slots in the order declared, initTestCase first, and calls a
// test once per row of its _data slot. Tests that need the program's window build their own, so a
// click or focus change in one does not reach the next; the current directory set at the start is
// what they share. Most checks of looks grab a widget into an image and pass it to the helpers
// above.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void window();
    void heart_data();
    void heart();
    void upArrowPicture();
    void pictureButtonFace();
    void exitButtonHasOrdinaryFace();

    void controls_data();
    void controls();
    void backColours_data();
    void backColours();
    void initialState();

    void clickGoesToTopmost_data();
    void clickGoesToTopmost();
    void stockCheckBoxIgnoresClickBesideLabel();

    void tabOrder();

    void dropDownFace_data();
    void dropDownFace();
    void dropDownRows();

    void enterClicksFocusedButton_data();
    void enterClicksFocusedButton();
    void enterElsewhereClicksNoButton_data();
    void enterElsewhereClicksNoButton();

    void focusShowsAtStart();
    void focusShows_data();
    void focusShows();

private:
    // The process's current directory while the tests run. As a member it lasts as long as the
    // test object; a local one would be deleted at the end of initTestCase.
    QTemporaryDir folder_;
};

void TestWindow::initTestCase()
{
    // Runs once, ahead of the first window. The current directory belongs to the process, so the
    // change holds for the tests that follow.
    runtime::prepare(app::project());
    // A folder of known, short contents keeps the lists' empty area in view.
    QVERIFY(folder_.isValid());
    QVERIFY(QDir::setCurrent(folder_.path()));
}

void TestWindow::window()
{
    AppWindow w;
    QWidget* win = w.window();
    QVERIFY(QTest::qWaitForWindowExposed(win));

    QCOMPARE(win->windowTitle(), QStringLiteral("Lumora 1.0 By Orvandel"));
    QCOMPARE(QString::fromStdString(w.form->Caption()), QStringLiteral("Lumora 1.0 By Orvandel"));
    // Size, minimum and maximum are equal, so the user cannot resize the window. In twips it is
    // 8655 x 4785, at 15 to the pixel.
    QCOMPARE(win->size(), QSize(577, 319));
    QCOMPARE(win->minimumSize(), QSize(577, 319));
    QCOMPARE(win->maximumSize(), QSize(577, 319));

    // The mask strips the hints and leaves the window type alone, which must be exactly an
    // ordinary window and not a dialog or tool window; the hints are checked one by one below.
    const Qt::WindowFlags flags = win->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    // CustomizeWindowHint switches off Qt's default title bar hints, so the title, the system menu
    // and the close button must each be asked for. Minimize and maximize must stay out.
    for (Qt::WindowType on :
         {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::CustomizeWindowHint})
        QVERIFY2(flags.testFlag(on), qPrintable(QString::number(on, 16)));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    // Free window area between the folder list and the filter box.
    const QImage shot = win->grab().toImage();
    QCOMPARE(QColor(shot.pixel(180, 40)), peach);
    // That is (575, 317), one pixel short of the last column and row of the 577 x 319 window, so
    // the back colour must reach the far corner.
    QCOMPARE(QColor(shot.pixel(px(8655) - 2, px(4785) - 2)), peach);
}

void TestWindow::heart_data()
{
    QTest::addColumn<bool>("fromWindow");
    QTest::addColumn<int>("size");
    QTest::newRow("stored 32x32") << false << 32;
    QTest::newRow("stored 16x16") << false << 16;
    QTest::newRow("window icon at 32") << true << 32;
    QTest::newRow("window icon at 16") << true << 16;
}

void TestWindow::heart()
{
    QFETCH(bool, fromWindow);
    QFETCH(int, size);
    QImage image;
    if (fromWindow) {
        AppWindow w;
        const QIcon icon = w.window()->windowIcon();
        // QIcon::pixmap() scales a larger picture down when the wanted size is missing, so a 16 x
        // 16 result alone would not prove that the icon holds a picture drawn at that size.
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        image = icon.pixmap(QSize(size, size)).toImage();
    } else {
        // heartIcons() holds the 32 x 32 picture first and the 16 x 16 one second; the size check
        // below fails if that order changes.
        image = QImage(window::heartIcons()[size == 32 ? 0 : 1]);
    }
    // One format for both sources, with straight alpha, so that the comparison does not depend on
    // how a pixmap stores its pixels.
    image = image.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(size, size));
    const QString mismatch
        = firstMismatch(image, image.size(), {}, [size](int x, int y) { return heartPixel(size, x, y); });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestWindow::upArrowPicture()
{
    // The picture by itself, without a button; pictureButtonFace then looks for the same pixels in
    // the middle of Command2, so a failure there alone points to the drawing of the button.
    const QImage image = QImage(window::upArrowPicture()).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(21, 21));
    const QString mismatch = firstMismatch(image, image.size(), {}, upArrowPixel);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestWindow::pictureButtonFace()
{
    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QWidget* button = w.widget("Command2");
    QCOMPARE(button->size(), QSize(41, 33));
    const QImage shot = button->grab().toImage();
    // 41 x 33 less 21 x 21 leaves 10 and 6 pixels each side.
    const QString mismatch = firstMismatch(shot, {21, 21}, {10, 6}, upArrowPixel);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // The picture covers columns 10 to 30 and rows 6 to 26. Four points lie clear of it, one on
    // each side; (9, 6) and (31, 26) touch its first and last rows from outside, so a picture one
    // column too wide is noticed. The face must be exactly orange here.
    for (QPoint face : {QPoint(6, 16), QPoint(34, 16), QPoint(20, 4), QPoint(20, 28), QPoint(9, 6), QPoint(31, 26)})
        QVERIFY2(QColor(shot.pixel(face)) == orange,
                 qPrintable(
                     QStringLiteral("(%1,%2) is %3").arg(face.x()).arg(face.y()).arg(QColor(shot.pixel(face)).name())));
}

void TestWindow::exitButtonHasOrdinaryFace()
{
    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    const QImage shot = w.widget("Command1")->grab().toImage();
    QCOMPARE(shot.size(), QSize(81, 33));
    // The style shades a face from its colour, so an orange face need not be exactly orange.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            QVERIFY2(
                QColor(shot.pixel(x, y)).hsvSaturation() < 64,
                qPrintable(
                    QStringLiteral("coloured face at (%1,%2): %3").arg(x).arg(y).arg(QColor(shot.pixel(x, y)).name())));
}

void TestWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("widgetClass");
    QTest::addColumn<QString>("container");  // "" for the window
    // Place within the container and size, at 15 twips to the pixel: the 615 x 495 of Command2 are
    // the 41 x 33 pixels that pictureButtonFace expects.
    QTest::addColumn<QRect>("twips");
    // Compared for buttons and for an editable combo box; for frames, lists, the picture and the
    // drive box it stays empty and is not looked at.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("spoken");  // "*" for any short name

    const auto row = [](const char* name, const char* cls, const char* container, QRect twips, const char* caption,
                        const char* spoken) {
        // The row is named after the control, so a failure report shows at once which one is
        // wrong.
        QTest::newRow(name) << QString(name) << QString(cls) << QString(container) << twips << QString(caption)
                            << QString(spoken);
    };
    row("Command2", "QAbstractButton", "", {2400, 1200, 615, 495}, "", "Previous file");
    row("Command1", "QPushButton", "", {7320, 4200, 1215, 495}, "EXIT", "EXIT");
    row("Combo1", "QComboBox", "", {3120, 120, 2415, 315}, "Select Filter!", "Filter");
    row("Frame2", "QFrame", "", {4560, 4080, 2535, 615}, "", "*");
    row("Option1(1)", "QRadioButton", "Frame2", {1440, 240, 855, 255}, "Classic", "Classic");
    row("Option1(0)", "QRadioButton", "Frame2", {120, 240, 1335, 255}, "Advanced", "Advanced");
    // Unlike the other three of Check1, this one sits on the window itself, in the gap between the
    // two frames. Its top of 4225 is the one measure in the table that is no multiple of 15
    // (281.67 pixels), so its place depends on how px() rounds.
    row("Check1(3)", "QCheckBox", "", {3240, 4225, 975, 315}, "FontSize", "FontSize");
    row("Frame1", "QFrame", "", {240, 4080, 2895, 615}, "", "*");
    row("Check1(2)", "QCheckBox", "Frame1", {2160, 120, 615, 375}, "Font", "Font");
    // Neighbours overlap on purpose of the layout: this box covers columns 56 to 144 of Frame1,
    // Bold 8 to 96 and Font 144 onwards. clickGoesToTopmost relies on these shared columns.
    row("Check1(1)", "QCheckBox", "Frame1", {840, 120, 1335, 375}, "BackGround", "BackGround");
    row("Check1(0)", "QCheckBox", "Frame1", {120, 120, 1335, 375}, "Bold", "Bold");
    row("File1", "QAbstractItemView", "", {3120, 480, 2415, 3405}, "", "Files");
    row("Dir1", "QAbstractItemView", "", {240, 480, 2055, 3465}, "", "Folders");
    row("Drive1", "QComboBox", "", {240, 120, 2055, 315}, "", "Drive");
    row("Image1", "QWidget", "", {5760, 120, 2775, 3735}, "", "Picture");
}

void TestWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, widgetClass);
    QFETCH(QString, container);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    QFETCH(QString, spoken);

    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QWidget* widget = w.widget(name);
    // inherits() accepts subclasses, so the table names the stock Qt class a control must behave
    // as, not the exact class used.
    QVERIFY(widget->inherits(qPrintable(widgetClass)));
    // geometry() is relative to the parent, so the right parent has to be established before the
    // comparison of places means anything.
    QCOMPARE(widget->parentWidget(), container.isEmpty() ? w.window() : w.widget(container));
    QCOMPARE(widget->geometry(), QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
    QVERIFY(widget->isVisible());
    QVERIFY(widget->isEnabled());

    // The button branch takes in push buttons, check boxes, radio buttons and the picture button,
    // which share QAbstractButton. A combo box shows its caption in the line edit, which exists
    // only when it is editable.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        QCOMPARE(button->text(), caption);
    else if (auto* box = qobject_cast<QComboBox*>(widget); box && box->isEditable())
        QCOMPARE(box->lineEdit()->text(), caption);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    // The frames have no caption to be named after, so it is enough that the name is there and has
    // at most 20 characters. The return skips the exact comparisons below.
    if (spoken == "*") {
        QVERIFY(!widget->accessibleName().isEmpty());
        QVERIFY(widget->accessibleName().size() <= 20);
        return;
    }
    // The name is read twice: as the widget's own property, and through the interface that a
    // screen reader asks, which could put another text in its place.
    QCOMPARE(widget->accessibleName(), spoken);
    QCOMPARE(accessible->text(QAccessible::Name), spoken);
    // A combo box's current text is what it holds, not what it is called.
    if (auto* box = qobject_cast<QComboBox*>(widget))
        QCOMPARE(accessible->text(QAccessible::Value), box->currentText());
}

void TestWindow::backColours_data()
{
    QTest::addColumn<QString>("name");
    // Chosen by the geometry in controls_data. The buttons of Frame2 end at row 32 of its 41, so
    // row 36 is bare; the check boxes of Frame1 end at row 32 as well. (1, 0) in a check box or
    // option button lies above its indicator and label.
    QTest::addColumn<QPoint>("spot");  // pixels in the control, where only its back shows
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("slack");  // per channel: a style may shade a drop-down's face

    QTest::newRow("Combo1 text field") << "Combo1" << QPoint(130, 10) << white << 0;
    QTest::newRow("Frame2 below its buttons") << "Frame2" << QPoint(4, 36) << peach << 0;
    QTest::newRow("Option1(1) Classic") << "Option1(1)" << QPoint(1, 0) << peach << 0;
    QTest::newRow("Option1(0) Advanced") << "Option1(0)" << QPoint(1, 0) << peach << 0;
    QTest::newRow("Check1(3) FontSize") << "Check1(3)" << QPoint(1, 0) << peach << 0;
    QTest::newRow("Frame1 below its boxes") << "Frame1" << QPoint(4, 37) << peach << 0;
    QTest::newRow("Check1(2) Font") << "Check1(2)" << QPoint(1, 0) << peach << 0;
    QTest::newRow("Check1(1) BackGround") << "Check1(1)" << QPoint(1, 0) << peach << 0;
    QTest::newRow("Check1(0) Bold") << "Check1(0)" << QPoint(1, 0) << peach << 0;
    QTest::newRow("File1 empty list") << "File1" << QPoint(80, 200) << white << 0;
    QTest::newRow("Dir1 below the folders") << "Dir1" << QPoint(70, 220) << lightYellow << 0;
    // With a slack of 24 the blue channel, 192, may come out as 168 to 216, and red and green may
    // fall to 231.
    QTest::newRow("Drive1 face") << "Drive1" << QPoint(110, 15) << lightYellow << 24;
    QTest::newRow("Image1 empty, window shows through") << "Image1" << QPoint(100, 100) << peach << 0;
}

void TestWindow::backColours()
{
    QFETCH(QString, name);
    QFETCH(QPoint, spot);
    QFETCH(QColor, colour);
    QFETCH(int, slack);

    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    const QImage shot = w.window()->grab().toImage();
    // The whole window is grabbed, not the control alone, so a control that paints no back of its
    // own shows what lies behind it, as Image1 must. The spot is therefore moved into window
    // coordinates first.
    const QColor got = shot.pixel(w.widget(name)->mapTo(w.window(), spot));
    if (slack == 0) {
        QCOMPARE(got, colour);
        return;
    }
    const bool near = std::abs(got.red() - colour.red()) <= slack && std::abs(got.green() - colour.green()) <= slack
        && std::abs(got.blue() - colour.blue()) <= slack;
    QVERIFY2(near, qPrintable(QStringLiteral("got %1, expected about %2").arg(got.name(), colour.name())));
}

void TestWindow::initialState()
{
    AppWindow w;
    // Waits for the window to be active, not merely visible: QApplication::focusWidget() is null
    // until then.
    QVERIFY(QTest::qWaitForWindowActive(w.window()));
    window::frmPic& frm = w.frm;

    QCOMPARE(QApplication::focusWidget(), w.widget("Drive1"));

    QVERIFY(frm.Option1.Item(0).Value());
    QVERIFY(!frm.Option1.Item(1).Value());
    // The program's objects and the Qt widgets are asked separately, so a state set on one side
    // that never reached the other is noticed.
    QVERIFY(static_cast<QRadioButton*>(w.widget("Option1(0)"))->isChecked());
    QVERIFY(!static_cast<QRadioButton*>(w.widget("Option1(1)"))->isChecked());
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(frm.Check1.Item(i).Value(), runtime::CheckBox::Unchecked);
        QCOMPARE(static_cast<QCheckBox*>(widgetOf(frm.Check1.Item(i)))->checkState(), Qt::Unchecked);
    }

    auto* combo = static_cast<QComboBox*>(w.widget("Combo1"));
    QVERIFY(combo->isEditable());
    QVERIFY(!static_cast<QComboBox*>(w.widget("Drive1"))->isEditable());

    QVERIFY(frm.Image1.Picture().empty());
    QVERIFY(frm.Image1.Stretch());
    QCOMPARE(w.widget("Image1")->focusPolicy(), Qt::NoFocus);
    // The no-focus policy is also tried out: a click on the picture must leave the focus in the
    // drive box.
    testsupport::click(w.widget("Image1"), QPoint(100, 100));
    QCOMPARE(QApplication::focusWidget(), w.widget("Drive1"));
    for (const char* frame : {"Frame1", "Frame2"})
        QCOMPARE(w.widget(frame)->focusPolicy(), Qt::NoFocus);
}

void TestWindow::clickGoesToTopmost_data()
{
    QTest::addColumn<QString>("container");
    // At 15 twips to the pixel (1200, 465) is (80, 31): inside both Bold, columns 8 to 96, and
    // BackGround, 56 to 144, and on the last but one row of each. (2165, 300) falls on column 144,
    // the single one that BackGround and Font share; (1445, 360) on column 96, the single one of
    // Advanced and Classic.
    QTest::addColumn<QPoint>("twips");  // in the container
    QTest::addColumn<QString>("topmost");
    QTest::addColumn<QString>("checks");   // Check1(0..3) afterwards
    // Option1(0) is chosen at the start, so "10" means that the click left the options alone.
    QTest::addColumn<QString>("options");  // Option1(0..1) afterwards

    QTest::newRow("BackGround over Bold, below its label") << "Frame1" << QPoint(1200, 465) << "Check1(1)"
                                                           << "0100"
                                                           << "10";
    QTest::newRow("BackGround over Bold, on its label") << "Frame1" << QPoint(1200, 300) << "Check1(1)"
                                                        << "0100"
                                                        << "10";
    QTest::newRow("Bold where nothing covers it") << "Frame1" << QPoint(300, 465) << "Check1(0)"
                                                  << "1000"
                                                  << "10";
    QTest::newRow("Font over BackGround") << "Frame1" << QPoint(2165, 300) << "Check1(2)"
                                          << "0010"
                                          << "10";
    QTest::newRow("Classic over Advanced") << "Frame2" << QPoint(1445, 360) << "Option1(1)"
                                           << "0000"
                                           << "01";
}

void TestWindow::clickGoesToTopmost()
{
    QFETCH(QString, container);
    QFETCH(QPoint, twips);
    QFETCH(QString, topmost);
    QFETCH(QString, checks);
    QFETCH(QString, options);

    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    const QPoint inContainer(px(twips.x()), px(twips.y()));
    // Settles which widget is on top by Qt's own stacking order before clicking, so that a wrong
    // order and a wrong reaction to the click fail at different lines.
    QCOMPARE(w.widget(container)->childAt(inContainer), w.widget(topmost));

    // Through the window, as the platform delivers a real click.
    QTest::mouseClick(w.window()->windowHandle(), Qt::LeftButton, {},
                      w.widget(container)->mapTo(w.window(), inContainer));
    // All check boxes and options are read back, not just the one on top, so a click that also
    // reached the covered control would show as a second 1.
    QString gotChecks, gotOptions;
    for (int i = 0; i < 4; ++i)
        gotChecks += QString::number(w.frm.Check1.Item(i).Value());
    for (int i = 0; i < 2; ++i)
        gotOptions += w.frm.Option1.Item(i).Value() ? '1' : '0';
    QCOMPARE(gotChecks, checks);
    QCOMPARE(gotOptions, options);
}

void TestWindow::stockCheckBoxIgnoresClickBesideLabel()
{
    // Same box, same spot as "BackGround over Bold, below its label", on the stock
    // widget: it takes clicks only on its indicator and label, so nothing changes.
    const QPoint spot(px(1200) - px(840), px(465) - px(120));
    // The spot works out to (24, 23) in a box of 89 x 25 pixels.
    QCheckBox stock(QStringLiteral("BackGround"));
    stock.setGeometry(0, 0, px(1335), px(375));
    stock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stock));
    QTest::mouseClick(&stock, Qt::LeftButton, {}, spot);
    QCOMPARE(stock.checkState(), Qt::Unchecked);

    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    auto* product = static_cast<QCheckBox*>(w.widget("Check1(1)"));
    // With equal sizes the same spot means the same place beside the label, so the different
    // outcomes below come from the widget and not from the layout.
    QCOMPARE(product->size(), stock.size());
    QTest::mouseClick(product, Qt::LeftButton, {}, spot);
    QCOMPARE(product->checkState(), Qt::Checked);
}

void TestWindow::tabOrder()
{
    AppWindow w;
    QVERIFY(QTest::qWaitForWindowActive(w.window()));
    // One full round of Tab, from Drive1 back to Drive1. Option1(1) is absent: of the two options
    // only the chosen one, Option1(0), is a stop.
    const QStringList order = {"Dir1",       "File1",  "Check1(0)", "Check1(1)", "Check1(2)", "Check1(3)",
                               "Option1(0)", "Combo1", "Command1",  "Command2",  "Drive1"};
    const auto focusIs = [&](const QString& name) {
        QWidget* focus = QApplication::focusWidget();
        QWidget* want = w.widget(name);
        // In an editable combo box the line edit inside may be what holds the focus, so either
        // counts. lineEdit() is null for the drive box, which falls through to the plain
        // comparison.
        if (auto* box = qobject_cast<QComboBox*>(want); box && box->lineEdit())
            return focus == want || focus == box->lineEdit();
        return focus == want;
    };
    QVERIFY(focusIs("Drive1"));
    for (const QString& next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(focusIs(next),
                 qPrintable(
                     QStringLiteral("expected %1, focus on %2").arg(next, QApplication::focusWidget()->objectName())));
    }
    // The round ended on Drive1, so one step back must land on the stop before it, Command2.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QVERIFY(focusIs("Command2"));
}

void TestWindow::dropDownFace_data()
{
    QTest::addColumn<bool>("focused");
    QTest::newRow("with the focus, as at start") << true;
    QTest::newRow("without the focus") << false;
}

void TestWindow::dropDownFace()
{
    QFETCH(bool, focused);
    AppWindow w;
    QVERIFY(QTest::qWaitForWindowActive(w.window()));
    auto* box = static_cast<QComboBox*>(w.widget("Drive1"));
    QCOMPARE(QApplication::focusWidget(), box);
    if (!focused)
        w.widget("Dir1")->setFocus(Qt::OtherFocusReason);
    // Confirms the state the row is named for before any colour is looked at.
    QCOMPARE(box->hasFocus(), focused);
    const QRect face = bareFace(box);
    // An empty area would pass firstOtherThan without a single pixel being read, hence the demand
    // for a real one first.
    QVERIFY2(face.width() > 40 && face.height() > 10,
             qPrintable(QStringLiteral("face %1x%2").arg(face.width()).arg(face.height())));
    const QString other = firstOtherThan(box->grab().toImage(), face, lightYellow);
    QVERIFY2(other.isEmpty(), qPrintable(other));
}

void TestWindow::dropDownRows()
{
    // Three drives, so that the list has rows besides the chosen one ("/").
    const runtime::detail::DriveSource source{[] {
        // Made-up mounts, so the count of rows does not depend on the machine the tests run on.
        return std::vector<fs::Mount>{
            {"/", "ext4", "/dev/root"}, {"/m1", "vfat", "/dev/sdy1"}, {"/m2", "vfat", "/dev/sdz1"}};
    }};
    // The source is declared before the window and so outlives it, as its address is handed over
    // here.
    AppWindow w(&source);
    QVERIFY(QTest::qWaitForWindowActive(w.window()));
    auto* box = static_cast<QComboBox*>(w.widget("Drive1"));
    box->showPopup();
    QAbstractItemView* rows = box->view();
    // The list may appear only after some events are handled, so this retries instead of checking
    // once.
    QTRY_VERIFY(rows->isVisible());
    QCOMPARE(rows->model()->rowCount(), 3);
    const QImage shot = rows->viewport()->grab().toImage();
    int plain = 0;
    for (int r = 0; r < rows->model()->rowCount(); ++r) {
        // The chosen row keeps the platform's highlight.
        if (rows->selectionModel()->isRowSelected(r))
            continue;
        const QRect row = rows->visualRect(rows->model()->index(r, 0));
        const int textEnd = rows->fontMetrics().horizontalAdvance(box->itemText(r)) + 30;
        // From 30 pixels past the text's width to just inside the row's edges, cut to what was
        // grabbed less its last two columns. Row rectangles and the grab both use viewport
        // coordinates, so no mapping is needed.
        const QRect bare = QRect(QPoint(textEnd, row.top() + 1), QPoint(row.right() - 2, row.bottom() - 1))
            & shot.rect().adjusted(0, 0, -2, 0);
        QVERIFY2(bare.width() > 10, qPrintable(QStringLiteral("row %1 is %2 wide").arg(r).arg(row.width())));
        const QString other = firstOtherThan(shot, bare, lightYellow);
        QVERIFY2(other.isEmpty(), qPrintable(QStringLiteral("row %1: %2").arg(r).arg(other)));
        ++plain;
    }
    // Three rows less the chosen one. Without this count the loop could skip every row as selected
    // and still pass.
    QCOMPARE(plain, 2);
    box->hidePopup();
}

void TestWindow::enterClicksFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    // Key and modifiers travel as plain int, a type Qt Test's tables know, and are turned back
    // where the key is sent.
    QTest::addColumn<int>("mods");
    QTest::newRow("EXIT, Return") << "Command1" << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("EXIT, keypad Enter") << "Command1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("EXIT, Space as before") << "Command1" << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("up arrow, Return") << "Command2" << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("up arrow, keypad Enter") << "Command2" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("up arrow, Space as before") << "Command2" << int(Qt::Key_Space) << int(Qt::NoModifier);
}

void TestWindow::enterClicksFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, mods);
    BareWindow w;
    QVERIFY(QTest::qWaitForWindowActive(w.window()));
    QWidget* target = w.widget(button);
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    // The Click signal comes from the ControlImpl that is a direct child of the button's widget.
    // The spy has to exist before the key is sent, as it records only what is emitted from then
    // on.
    QSignalSpy clicks(target->findChild<runtime::detail::ControlImpl*>({}, Qt::FindDirectChildrenOnly),
                      &runtime::detail::ControlImpl::Click);
    // Sent to the window and not to the button, so Qt routes the key to the focus widget as it
    // does for a real key press.
    QTest::keyClick(w.window()->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(mods));
    // Exactly one: a key handled both by the button and by the window would count 2.
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(QApplication::focusWidget(), target);
}

void TestWindow::enterElsewhereClicksNoButton_data()
{
    QTest::addColumn<QString>("focus");
    for (const char* name : {"Drive1", "Dir1", "File1", "Check1(0)", "Check1(3)", "Option1(0)", "Combo1"})
        QTest::newRow(name) << QString(name);
}

void TestWindow::enterElsewhereClicksNoButton()
{
    QFETCH(QString, focus);
    BareWindow w;
    QVERIFY(QTest::qWaitForWindowActive(w.window()));
    QWidget* target = w.widget(focus);
    target->setFocus(Qt::TabFocusReason);
    QVERIFY(target->hasFocus());
    // Both buttons are watched, since Enter in another control must press neither, as a dialog's
    // default button would be pressed.
    QSignalSpy exits(w.widget("Command1")->findChild<runtime::detail::ControlImpl*>({}, Qt::FindDirectChildrenOnly),
                     &runtime::detail::ControlImpl::Click);
    QSignalSpy ups(w.widget("Command2")->findChild<runtime::detail::ControlImpl*>({}, Qt::FindDirectChildrenOnly),
                   &runtime::detail::ControlImpl::Click);
    // Both keys go to the same window: Return and the keypad's Enter are different key codes in
    // Qt.
    QTest::keyClick(w.window()->windowHandle(), Qt::Key_Return);
    QTest::keyClick(w.window()->windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(exits.count(), 0);
    QCOMPARE(ups.count(), 0);
    QVERIFY(target->hasFocus());
}

void TestWindow::focusShowsAtStart()
{
    // No key has moved the focus yet: the drive box still shows that it has it.
    AppWindow w;
    QVERIFY(QTest::qWaitForWindowActive(w.window()));
    QWidget* drive = w.widget("Drive1");
    QCOMPARE(QApplication::focusWidget(), drive);
    // Taken before the focus moves; the grab after the move serves as the picture without focus.
    const QImage atStart = drive->grab().toImage();
    w.widget("Dir1")->setFocus(Qt::OtherFocusReason);
    const int seen = visiblyDifferent(atStart, drive->grab().toImage());
    // At least 16 pixels must change visibly, so a stray pixel or a faint change of shade does not
    // count as a focus mark.
    QVERIFY2(seen >= 16, qPrintable(QStringLiteral("%1 pixels differ").arg(seen)));
}

void TestWindow::focusShows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("files");  // in the file list's folder
    for (const char* name : {"Drive1", "Dir1", "Check1(0)", "Check1(1)", "Check1(2)", "Check1(3)", "Option1(0)",
                             "Option1(1)", "Combo1", "Command1", "Command2"})
        QTest::newRow(name) << QString(name) << 0;
    QTest::newRow("File1 empty") << "File1" << 0;
    QTest::newRow("File1 with entries, none current") << "File1" << 3;
}

void TestWindow::focusShows()
{
    QFETCH(QString, name);
    QFETCH(int, files);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (int i = 0; i < files; ++i) {
        // Empty files are enough, as only their names are to be listed. Each is closed when f
        // leaves the loop's body.
        QFile f(folder.filePath(QStringLiteral("p%1.bmp").arg(i)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    AppWindow w;
    QVERIFY(QTest::qWaitForWindowActive(w.window()));
    // Moves the list to the filled folder. The count proves that the files passed the list's
    // filter, and the index of -1 that no entry is current, the case where no row could carry the
    // focus mark.
    if (files > 0) {
        w.frm.File1.Path(folder.path().toStdString());
        QCOMPARE(w.frm.File1.ListCount(), files);
        QCOMPARE(w.frm.File1.ListIndex(), -1);
    }
    QWidget* target = w.widget(name);
    // Away from it, then on it by a mouse-like reason: the focus must show however it came.
    w.widget(name == "Command1" ? "Command2" : "Command1")->setFocus(Qt::OtherFocusReason);
    // The focus now rests on another button: Command1, or Command2 when Command1 is itself the
    // target, so the first grab really shows the target without it.
    const QImage without = target->grab().toImage();
    target->setFocus(Qt::MouseFocusReason);
    // A widget may pass its focus on to a proxy, so the proxy's having it counts too.
    QTRY_VERIFY(target->hasFocus() || (target->focusProxy() && target->focusProxy()->hasFocus()));
    const int seen = visiblyDifferent(without, target->grab().toImage());
    QVERIFY2(seen >= 16, qPrintable(QStringLiteral("%1 pixels differ").arg(seen)));
    // Gaining the focus must not make an entry current: the mark has to come from the list itself
    // and not from choosing a file.
    if (name == "File1")
        QCOMPARE(w.frm.File1.ListIndex(), -1);
}

// Supplies main(), which sets up the application object and runs the slots. The moc file is
// included after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
