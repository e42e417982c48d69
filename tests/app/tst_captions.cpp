// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "tests/support/appwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

using testsupport::AppWindow;

namespace {

// Where the style lays out a button's caption, in the button's own coordinates.
struct CaptionLayout {
    QRect contents;   // the area the style draws the caption in
    QRect text;       // the caption's text as the widget's font sets it there
    QRect indicator;  // empty for a push button
};

CaptionLayout layoutOf(const QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle* style = button->style();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    QStyle::SubElement indicator = QStyle::SE_CustomBase;
    Qt::Alignment align = Qt::AlignCenter;
    if (qobject_cast<const QCheckBox*>(button)) {
        contents = QStyle::SE_CheckBoxContents;
        indicator = QStyle::SE_CheckBoxIndicator;
        align = Qt::AlignLeft | Qt::AlignVCenter;
    } else if (qobject_cast<const QRadioButton*>(button)) {
        contents = QStyle::SE_RadioButtonContents;
        indicator = QStyle::SE_RadioButtonIndicator;
        align = Qt::AlignLeft | Qt::AlignVCenter;
    }
    CaptionLayout l;
    l.contents = style->subElementRect(contents, &option, button);
    l.text = style->itemTextRect(button->fontMetrics(), l.contents, int(align | Qt::TextShowMnemonic), true,
                                 button->text());
    // itemTextRect rounds the advance; never let it claim less than the font needs.
    l.text.setWidth(qMax(l.text.width(), button->fontMetrics().horizontalAdvance(button->text())));
    if (indicator != QStyle::SE_CustomBase)
        l.indicator = style->subElementRect(indicator, &option, button);
    return l;
}

QString describe(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The first visible sibling stacked above `w` that covers part of `rect` (in w's
// coordinates), or nullptr.
QWidget* coveredBy(QWidget* w, const QRect& rect)
{
    const QRect inParent = rect.translated(w->pos());
    const QObjectList& siblings = w->parentWidget()->children();
    for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
        auto* above = qobject_cast<QWidget*>(siblings[i]);
        if (above && above->isVisible() && above->geometry().intersects(inParent))
            return above;
    }
    return nullptr;
}

}

class TestCaptions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void applicationFont();
    void captionFits_data();
    void captionFits();
    void fileListKeepsItsFonts();

private:
    QTemporaryDir folder_;
};

void TestCaptions::initTestCase()
{
    runtime::prepare(app::project());
    // A folder of known, short contents keeps listing fast.
    QVERIFY(folder_.isValid());
    QVERIFY(QDir::setCurrent(folder_.path()));
}

void TestCaptions::applicationFont()
{
    const QFontInfo info(QApplication::font());
    QCOMPARE(info.family(), QStringLiteral("Liberation Sans"));
    QVERIFY2(info.pointSizeF() >= 8, qPrintable(QString::number(info.pointSizeF())));

    // The second run of this program sets QT_SCALE_FACTOR: make sure it took.
    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    const qreal scale
        = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
    QCOMPARE(w.window()->devicePixelRatioF(), scale);
}

void TestCaptions::captionFits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");

    QTest::newRow("Bold") << "Check1(0)"
                          << "Bold";
    QTest::newRow("BackGround") << "Check1(1)"
                                << "BackGround";
    QTest::newRow("Font") << "Check1(2)"
                          << "Font";
    QTest::newRow("FontSize") << "Check1(3)"
                              << "FontSize";
    QTest::newRow("Advanced") << "Option1(0)"
                              << "Advanced";
    QTest::newRow("Classic") << "Option1(1)"
                             << "Classic";
    QTest::newRow("EXIT") << "Command1"
                          << "EXIT";
}

void TestCaptions::captionFits()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);

    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    auto* button = qobject_cast<QAbstractButton*>(w.widget(name));
    QVERIFY(button);
    QCOMPARE(button->text(), caption);

    const CaptionLayout l = layoutOf(button);
    const QString where
        = QStringLiteral("text %1, contents %2, indicator %3, button %4")
              .arg(describe(l.text), describe(l.contents), describe(l.indicator), describe(button->rect()));
    // The style clips the caption to its contents, and the widget to its rectangle.
    QVERIFY2(button->rect().contains(l.text), qPrintable(where));
    QVERIFY2(l.contents.contains(l.text), qPrintable(where));
    QVERIFY2(l.indicator.isNull() || l.text.left() > l.indicator.right(), qPrintable(where));
    if (QWidget* above = coveredBy(button, l.text))
        QFAIL(qPrintable(QStringLiteral("%1 covers the caption: %2").arg(above->objectName(), where)));

    // Legible, in the face the rectangles were laid out for.
    const QFontInfo font(button->font());
    QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
    QVERIFY2(font.pointSizeF() >= 8, qPrintable(QString::number(font.pointSizeF())));
}

// The application font is for captions: the file list starts in the system's face
// at the size Form_Load gives it, and takes what the check boxes give it.
void TestCaptions::fileListKeepsItsFonts()
{
    AppWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QWidget* list = w.widget("File1");
    const QFontInfo system(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    QCOMPARE(QFontInfo(list->font()).family(), system.family());
    QCOMPARE(list->font().pointSizeF(), 20.0);

    for (const char* box : {"Check1(0)", "Check1(2)"}) {
        QWidget* check = w.widget(box);
        const QPoint at = check->mapTo(w.window(), check->rect().center());
        QTest::mouseClick(w.window()->windowHandle(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(w.frm.Check1.Item(0).Value(), runtime::CheckBox::Checked);
    QCOMPARE(w.frm.Check1.Item(2).Value(), runtime::CheckBox::Checked);
    QVERIFY(list->font().bold());
    QCOMPARE(list->font().families(), QStringList{"David"});
    QCOMPARE(list->font().pointSizeF(), 20.0);
}

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
