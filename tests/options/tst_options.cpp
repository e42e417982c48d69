// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "tests/support/appwindow.h"
#include "app/startup.h"
#include "options/options.h"
#include "qt/widgets.h"
#include "tests/support/files.h"
#include "window/frmpic.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QListView>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <QTest>

namespace {

using runtime::Color;
using runtime::rgb;

// Back colour of the list while Check1(1) is 1. For any other Value it is white, so grayed (2)
// gives white too.
constexpr Color magenta = rgb(128, 0, 128);
constexpr Color white = rgb(255, 255, 255);
// The designed height in both units, at 15 twips to the pixel: 3405 / 15 = 227. The two must
// change together, because expectedLook puts both in one Look and WriteLog recognises the height
// by its pixels.
constexpr int listHeightTwips = 3405;
constexpr int listHeightPx = 227;

// In Check1's index order, which is also the order of the digits in every values string. init()
// compares these with the real captions, so a reordered control array fails before any test relies
// on an index.
const char* const boxNames[] = {"Bold", "BackGround", "Font", "FontSize"};

// Goes beneath the runtime's control to the Qt widget, for what the control's own properties
// cannot show: pixels, real visibility, focus and mouse events.
QWidget* widgetOf(const runtime::Control& c) { return c.impl()->widget(); }

// The runtime takes paths as bytes in a std::string, so the name goes through the file system's
// encoding rather than plain UTF-8.
std::string raw(const QString& s) { return QFile::encodeName(s).toStdString(); }

// The content is no picture. The tests that use these files only list them and never load one.
void touch(const QString& path) { testsupport::writeFile(path, "x"); }

// What the file list's four settings and its height read back as.
struct Look {
    bool bold = false;
    Color back = 0;
    std::string face;
    runtime::Single size = 0;
    runtime::Single height = 0;
    int heightPx = 0;

    // Compares every field, so a setting that was missed fails even when the others are right. The
    // floats are compared exactly, which holds because both sides come from the same whole
    // numbers.
    bool operator==(const Look&) const = default;
};

Look lookOf(const runtime::FileListBox& files)
{
    // Takes the height twice, in twips from the control and in pixels from the widget, so a Height
    // that is stored but never reaches the widget makes the Look unequal. The order must follow
    // Look's fields, as the initialiser is positional.
    return {files.FontBold(), files.BackColor(), files.FontName(),
            files.FontSize(), files.Height(),    widgetOf(files)->height()};
}

char* describe(const Look& l)
{
    // QTest frees the text of a toString with delete[], so it has to be a qstrdup copy and not a
    // pointer into the temporary QString.
    return qstrdup(
        qPrintable(QStringLiteral("bold %1, back %2, face \"%3\", size %4, height %5 twips (%6 px)")
                       .arg(l.bold)
                       .arg(QColor(runtime::red(l.back), runtime::green(l.back), runtime::blue(l.back)).name())
                       .arg(QString::fromStdString(l.face))
                       .arg(l.size)
                       .arg(l.height)
                       .arg(l.heightPx)));
}

// A look that neither branch of any setting gives, so that a click which left a
// setting alone shows up.
const Look scrambled = {true, rgb(0, 128, 0), "DejaVu Serif", 13, 1500, 100};

void scramble(runtime::FileListBox& files)
{
    // Height is written last. Its pixel value is not set here but follows from the twips: 1500 /
    // 15 = 100, the last field of scrambled.
    files.FontBold(scrambled.bold);
    files.BackColor(scrambled.back);
    files.FontName(scrambled.face);
    files.FontSize(scrambled.size);
    files.Height(scrambled.height);
}

// States the handler's rule independently of the handler. "1012" gives bold, white, "David" and 20
// points: the last digit is 2, and only 1 counts as on. The height is the designed one whatever
// the boxes say.
Look expectedLook(const QString& values)
{
    const auto on = [&](int i) { return values.at(i) == QLatin1Char('1'); };
    return {on(0),
            on(1) ? magenta : white,
            on(2) ? "David" : "Narkisim",
            on(3) ? 8.0f : 20.0f,
            float(listHeightTwips),
            listHeightPx};
}

QString valuesOf(const window::frmPic& frm)
{
    // Reads the boxes back in the form putValues takes, so a test can compare before and after as
    // one string.
    QString s;
    for (int i = 0; i < 4; ++i)
        s += QString::number(frm.Check1.Item(i).Value());
    return s;
}

// Puts each box's Value as "0120" gives them, Bold first.
void putValues(window::frmPic& frm, const QString& values)
{
    // A put that changes a Value raises Click, so the handler may run up to four times in this
    // loop and restyle the list. Tests therefore call scramble after putValues; the other way
    // round the scrambled look would be overwritten.
    for (int i = 0; i < 4; ++i)
        frm.Check1.Item(i).Value(values.at(i).digitValue());
}

// Logs the file list's changes of look and its arrivals at the designed height.
// After each change of look it knocks the height off, so that only a Height
// written after that change brings it back: the log shows the order of writes.
class WriteLog : public QObject {
public:
    // The starting font and base colour are taken here, so only later changes are logged. Make the
    // log after the list has been prepared, or the preparation appears in entries.
    explicit WriteLog(QWidget* list) : list_(list), font_(list->font()), base_(list->palette().color(QPalette::Base))
    {
        list_->installEventFilter(this);
    }
    QStringList entries;

protected:
    // Returns false on every path, so the list still handles each event itself and behaves as it
    // would without the log.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != list_)
            return false;
        switch (event->type()) {
        case QEvent::FontChange: {
            // One event is compared field by field with the last font seen, since FontChange does
            // not say what changed. An event that alters none of the three adds no entry, though
            // it still knocks the height.
            const QFont f = list_->font();
            if (f.bold() != font_.bold())
                entries << "bold";
            if (f.families() != font_.families())
                entries << "face";
            if (f.pointSizeF() != font_.pointSizeF())
                entries << "size";
            // Remembered before the height is knocked off, so that anything the resize sets off is
            // compared with the new font and the same change is not logged twice.
            font_ = f;
            knock();
            break;
        }
        case QEvent::PaletteChange: {
            // Only the Base role counts, as that is the list's background. A palette change
            // elsewhere adds no entry.
            const QColor base = list_->palette().color(QPalette::Base);
            if (base != base_)
                entries << "back";
            base_ = base;
            knock();
            break;
        }
        case QEvent::Resize:
            // The knock to 40 also arrives here as a resize and is passed over; only a return to
            // 227 is logged.
            if (static_cast<QResizeEvent*>(event)->size().height() == listHeightPx)
                entries << "height";
            break;
        default: break;
        }
        return false;
    }

private:
    // Writing 227 over 227 would cause no resize and leave no trace, so the height must first
    // differ. 40 is simply another value, and fixing it moves the minimum and maximum as well,
    // which the next Height write has to bring back.
    void knock() { list_->setFixedHeight(40); }
    QWidget* list_;
    // The font and base colour as of the last change event, against which the next one is
    // compared.
    QFont font_;
    QColor base_;
};

}

namespace QTest {
// Lets QCOMPARE print both Looks when they differ. It must stand before the first QCOMPARE of a
// Look, as a specialisation has to be declared before its use.
template <>
char* toString(const Look& l)
{
    return describe(l);
}
}

// Each test gets a new window from init() and loses it in cleanup(), so boxes, look and layout
// never carry over. The temporary directories are made once and shared; the tests only read them.
class TestOptions : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // Directories of no, one and three files, already encoded for Dir1.Path.
    std::string empty, one, few;
    std::unique_ptr<testsupport::AppWindow> shown;
    // Points into *shown, so it is valid only between init() and cleanup().
    window::frmPic* frm = nullptr;

    // The cast is unchecked and relies on File1's widget being a QListView.
    QListView* list() const { return static_cast<QListView*>(widgetOf(frm->File1)); }

    void clickBox(int i) { QTest::mouseClick(widgetOf(frm->Check1.Item(i)), Qt::LeftButton); }
    void clickOption(int i) { QTest::mouseClick(widgetOf(frm->Option1.Item(i)), Qt::LeftButton); }

    // Background pixels of the list, away from any row and from its frame.
    QList<QColor> backgroundSamples() const
    {
        // The grab covers the whole widget, frame included, so the points are kept 8 pixels or
        // more from the edges. They lie near the bottom, where rows arrive last; the callers list
        // an empty directory so that no row can reach them.
        const QImage shot = list()->grab().toImage();
        const int w = shot.width(), h = shot.height();
        QList<QColor> got;
        for (const QPoint p : {QPoint(w - 8, h - 8), QPoint(w / 2, h - 20), QPoint(8, h - 8)})
            got << QColor(shot.pixel(p));
        return got;
    }

    // Pixels of row 0 markedly darker than the list's white background.
    int inkInFirstRow() const
    {
        const QRect row = list()->visualRect(list()->model()->index(0, 0));
        // visualRect answers in the viewport's coordinates while grab takes the list's own, which
        // differ by the frame.
        const QRect inList(list()->viewport()->mapTo(list(), row.topLeft()), row.size());
        const QImage shot = list()->grab(inList).toImage();
        int ink = 0;
        // Each comparison adds 0 or 1. Gray below 128 leaves out the white background and the
        // paler edges of smoothed letters.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ink += qGray(shot.pixel(x, y)) < 128;
        return ink;
    }

    int firstRowHeight() const { return list()->visualRect(list()->model()->index(0, 0)).height(); }

private slots:
    void initTestCase()
    {
        // Comes once, before init() makes the first window.
        runtime::prepare(app::project());
        QVERIFY(tmp.isValid());
        QVERIFY(QDir(tmp.path()).mkpath("empty"));
        QVERIFY(QDir(tmp.path()).mkpath("one"));
        QVERIFY(QDir(tmp.path()).mkpath("few"));
        empty = raw(tmp.filePath("empty"));
        one = raw(tmp.filePath("one"));
        few = raw(tmp.filePath("few"));
        touch(tmp.filePath("one/HOLIDAY.bmp"));
        for (const char* n : {"a.bmp", "b.gif", "c.bmp"})
            touch(tmp.filePath(QStringLiteral("few/") + n));
    }

    void init()
    {
        shown = std::make_unique<testsupport::AppWindow>();
        frm = &shown->frm;
        // Clicks and grabs need a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(shown->window()));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(frm->Check1.Item(i).Caption(), std::string(boxNames[i]));
    }
    void cleanup() { shown.reset(); }

    // One click applies all four settings from the four Values, whichever box raises it.
    void lookFollowsTheFourValues_data()
    {
        QTest::addColumn<QString>("values");  // Check1(0..3).Value
        QTest::addColumn<int>("raiser");
        QTest::newRow("all cleared") << "0000" << 0;
        QTest::newRow("all checked") << "1111" << 3;
        QTest::newRow("only Bold") << "1000" << 0;
        QTest::newRow("only BackGround") << "0100" << 1;
        QTest::newRow("only Font") << "0010" << 2;
        QTest::newRow("only FontSize") << "0001" << 3;
        QTest::newRow("all grayed count as cleared") << "2222" << 1;
        QTest::newRow("grayed Bold among checked boxes") << "2111" << 0;
        QTest::newRow("checked Bold among grayed boxes") << "1222" << 2;
        QTest::newRow("Bold changed, FontSize raises") << "1000" << 3;
        QTest::newRow("BackGround and Font changed, Bold raises") << "0110" << 0;
        QTest::newRow("FontSize grayed, BackGround raises") << "1012" << 1;
    }
    void lookFollowsTheFourValues()
    {
        QFETCH(QString, values);
        QFETCH(int, raiser);
        // Values first, since putting them raises Click, then the scramble. The check after it
        // proves that the list really starts from a look no setting gives.
        putValues(*frm, values);
        QCOMPARE(valuesOf(*frm), values);
        scramble(frm->File1);
        QCOMPARE(lookOf(frm->File1), scrambled);

        // Called directly, so the raiser can be a box whose Value did not change. The expected
        // look depends on the values alone.
        options::Check1_Click(*frm, raiser);

        QCOMPARE(lookOf(frm->File1), expectedLook(values));
        QCOMPARE(valuesOf(*frm), values);  // the handler reads the boxes, never writes them
    }

    // The user's click: toggles the box, then the look follows all four Values.
    void realClickOnABox_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("after");
        QTest::newRow("Bold on") << "0000" << 0 << "1000";
        QTest::newRow("Bold off, the others stay checked") << "1111" << 0 << "0111";
        QTest::newRow("BackGround on beside Bold") << "1000" << 1 << "1100";
        QTest::newRow("Font on") << "0000" << 2 << "0010";
        QTest::newRow("FontSize on, applying Font too") << "0010" << 3 << "0011";
        QTest::newRow("FontSize off") << "0001" << 3 << "0000";
        QTest::newRow("grayed BackGround becomes checked") << "0200" << 1 << "0100";
        QTest::newRow("grayed FontSize becomes checked") << "1002" << 3 << "1001";
    }
    void realClickOnABox()
    {
        QFETCH(QString, before);
        QFETCH(int, box);
        QFETCH(QString, after);
        putValues(*frm, before);
        scramble(frm->File1);

        clickBox(box);

        QCOMPARE(valuesOf(*frm), after);
        QCOMPARE(lookOf(frm->File1), expectedLook(after));
    }

    // A put of a changed Value raises Click; an unchanged one raises nothing.
    void valuePutRaisesTheHandler()
    {
        scramble(frm->File1);
        frm->Check1.Item(3).Value(0);  // no change: no Click
        QCOMPARE(lookOf(frm->File1), scrambled);
        frm->Check1.Item(3).Value(2);
        QCOMPARE(lookOf(frm->File1), expectedLook("0002"));
    }

    // Bold, back colour, face and size in that order, each followed by the
    // height, the height last. In Qt the size and face do not interact, so only
    // the order of writes is claimed here, not a different end state.
    void settingsInOrderEachFollowedByTheHeight()
    {
        putValues(*frm, "1000");
        scramble(frm->File1);
        // The handler is about to write bold, white, "Narkisim" and 20 over plain, green, "DejaVu
        // Serif" and 13. Had bold stayed on, its write would change nothing and no "bold" entry
        // would appear.
        frm->File1.FontBold(false);  // every one of the four writes then changes something
        WriteLog log(widgetOf(frm->File1));

        options::Check1_Click(*frm, 0);

        QCOMPARE(log.entries, (QStringList{"bold", "height", "back", "height", "face", "height", "size", "height"}));
        QCOMPARE(list()->height(), listHeightPx);
        // Equal minimum and maximum show that the height is fixed, so a layout cannot stretch the
        // list.
        QCOMPARE(list()->minimumHeight(), listHeightPx);
        QCOMPARE(list()->maximumHeight(), listHeightPx);
    }

    void backgroundIsPainted()
    {
        frm->Dir1.Path(empty);
        QCOMPARE(frm->File1.ListCount(), 0);
        const QList<QColor> whites(3, QColor(255, 255, 255)), magentas(3, QColor(128, 0, 128));
        QCOMPARE(backgroundSamples(), whites);
        frm->Check1.Item(1).Value(1);
        QCOMPARE(backgroundSamples(), magentas);
        frm->Check1.Item(1).Value(2);  // grayed is off
        QCOMPARE(backgroundSamples(), whites);
        // From grayed, a click goes to checked, so the list turns magenta; the second click clears
        // the box.
        clickBox(1);
        QCOMPARE(backgroundSamples(), magentas);
        clickBox(1);
        QCOMPARE(backgroundSamples(), whites);
    }

    void rowsShrinkWithTheSize()
    {
        frm->Dir1.Path(few);
        QCOMPARE(frm->File1.ListCount(), 3);
        // With all boxes cleared this sets 20 points, whatever size the list was designed with.
        options::Check1_Click(*frm, 3);
        const int at20 = firstRowHeight();
        QVERIFY2(at20 >= QFontMetrics(list()->font()).height(), "a 20-point row holds its text");
        clickBox(3);
        QCOMPARE(frm->File1.FontSize(), 8.0f);
        // The view may lay its rows out again only later, so the height is polled rather than read
        // once.
        QTRY_VERIFY2(
            firstRowHeight() < at20,
            qPrintable(QStringLiteral("8-point row %1 px, 20-point row %2 px").arg(firstRowHeight()).arg(at20)));
        QVERIFY(list()->sizeHintForRow(0) < at20);
        clickBox(3);
        QTRY_COMPARE(firstRowHeight(), at20);
    }

    // The face goes to the system's font matching; a missing one must still give
    // legible rows.
    void facesByName_data()
    {
        QTest::addColumn<int>("font");  // Check1(2).Value
        QTest::addColumn<QString>("face");
        QTest::addColumn<QString>("installed");  // the family a matching font has here, or ""
        QTest::newRow("Font checked: David") << 1 << "David"
                                             << "David CLM";
        QTest::newRow("Font cleared: Narkisim, usually missing") << 0 << "Narkisim"
                                                                 << "";
    }
    void facesByName()
    {
        QFETCH(int, font);
        QFETCH(QString, face);
        QFETCH(QString, installed);
        frm->Dir1.Path(one);
        QCOMPARE(frm->File1.ListCount(), 1);
        frm->Check1.Item(2).Value(font);
        // A put of 0 on a box that is already cleared raises no Click, so the handler is called
        // outright to cover both rows.
        options::Check1_Click(*frm, 2);
        QCOMPARE(QString::fromStdString(frm->File1.FontName()), face);

        // font() holds the name that was asked for; QFontInfo tells which family the system really
        // chose.
        const QString resolved = QFontInfo(list()->font()).family();
        QVERIFY2(!resolved.isEmpty(), "the face resolves to some font");
        QVERIFY2(inkInFirstRow() > 30, qPrintable("no text drawn in " + resolved));
        if (!installed.isEmpty()) {
            // Skips only after the checks above, so legible text is still tested where the fonts
            // are absent.
            if (!QFontDatabase::hasFamily(installed))
                QSKIP(qPrintable(installed + " is not installed (Debian's culmus fonts); cannot check the match"));
            QVERIFY2(resolved.contains(face), qPrintable(resolved));
        }
    }

    // The handler by itself: Advanced is tested first, then Classic, else nothing.
    // Auto-exclusion is lifted so that every pair of states can be set.
    void optionHandlerDecides_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<bool>("classic");
        QTest::addColumn<bool>("shownBefore");
        QTest::addColumn<bool>("shownAfter");
        QTest::newRow("Advanced shows a hidden frame") << true << false << false << true;
        QTest::newRow("Advanced keeps a shown frame") << true << false << true << true;
        QTest::newRow("Classic hides a shown frame") << false << true << true << false;
        QTest::newRow("neither leaves a shown frame") << false << false << true << true;
        QTest::newRow("neither leaves a hidden frame") << false << false << false << false;
        QTest::newRow("both: Advanced wins") << true << true << false << true;
    }
    void optionHandlerDecides()
    {
        QFETCH(bool, advanced);
        QFETCH(bool, classic);
        QFETCH(bool, shownBefore);
        QFETCH(bool, shownAfter);
        const bool on[] = {advanced, classic};
        for (int i = 0; i < 2; ++i) {
            auto* b = static_cast<QAbstractButton*>(widgetOf(frm->Option1.Item(i)));
            // Without it setChecked could reach the click handler and move the frame before the
            // test sets it.
            const QSignalBlocker quiet(b);
            // While exclusive, checking one button clears the other and the checked one cannot be
            // cleared, so "both" and "neither" would be out of reach.
            b->setAutoExclusive(false);
            b->setChecked(on[i]);
        }
        QCOMPARE(frm->Option1.Item(0).Value(), advanced);
        QCOMPARE(frm->Option1.Item(1).Value(), classic);
        frm->Frame1.Visible(shownBefore);

        // For the row with both on, the index is Classic's and yet the frame must show, so the
        // decision rests on the Values and not on the raiser.
        options::Option1_Click(*frm, classic ? 1 : 0);

        QCOMPARE(frm->Frame1.Visible(), shownAfter);
    }

    // Classic hides exactly Frame1 and its three boxes, keeps their Values and
    // leaves the file list alone; Advanced brings them back the same way.
    void layoutsSwitch_data()
    {
        QTest::addColumn<bool>("byClick");
        QTest::newRow("by clicks on the option buttons") << true;
        QTest::newRow("by the option buttons' Values") << false;
    }
    void layoutsSwitch()
    {
        QFETCH(bool, byClick);
        const auto select = [&](int i) {
            if (byClick)
                clickOption(i);
            else
                frm->Option1.Item(i).Value(true);
        };
        frm->Dir1.Path(few);
        putValues(*frm, "1120");
        scramble(frm->File1);  // a switch that applied the boxes would show
        const QStringList hidden = {"Frame1", "Check1(0)", "Check1(1)", "Check1(2)"};
        // Gives the first mismatch as text, or a null string if all is well, so that QCOMPARE
        // prints the culprit's name. It walks every control of the form, so hiding one too many
        // fails as surely as hiding one too few.
        const auto shownAsExpected = [&](bool classic) {
            for (const runtime::detail::ControlImpl* c : shown->form->impl().rows()) {
                const QWidget* w = c->widget();
                const bool want = !(classic && hidden.contains(w->objectName()));
                if (w->isVisible() != want)
                    return "wrong visibility of " + w->objectName();
            }
            return QString();
        };
        QCOMPARE(shownAsExpected(false), QString());

        select(1);
        QVERIFY(frm->Option1.Item(1).Value());
        QVERIFY(!frm->Option1.Item(0).Value());
        QCOMPARE(shownAsExpected(true), QString());
        QVERIFY(!frm->Frame1.Visible());
        QCOMPARE(valuesOf(*frm), QStringLiteral("1120"));
        QCOMPARE(lookOf(frm->File1), scrambled);

        select(0);
        QVERIFY(frm->Option1.Item(0).Value());
        QVERIFY(!frm->Option1.Item(1).Value());
        QCOMPARE(shownAsExpected(false), QString());
        QCOMPARE(valuesOf(*frm), QStringLiteral("1120"));
        QCOMPARE(lookOf(frm->File1), scrambled);
    }

    // In Classic the one box left still applies the hidden ones' Values.
    void fontSizeInClassicAppliesTheHiddenBoxes()
    {
        frm->Dir1.Path(empty);
        putValues(*frm, "1110");
        // The Values are put first; the click then hides the three boxes that hold them.
        clickOption(1);
        QVERIFY(!widgetOf(frm->Check1.Item(0))->isVisible());
        scramble(frm->File1);

        clickBox(3);

        QCOMPARE(valuesOf(*frm), QStringLiteral("1111"));
        QCOMPARE(lookOf(frm->File1), expectedLook("1111"));
        // All three samples are magenta, so the hidden BackGround box is applied on screen and not
        // just in the property.
        QCOMPARE(backgroundSamples(), QList<QColor>(3, QColor(128, 0, 128)));
    }

    void tabFromTheFileList_data()
    {
        QTest::addColumn<bool>("classic");
        QTest::addColumn<int>("next");  // Check1 index that takes the focus
        QTest::newRow("Advanced: Bold is next") << false << 0;
        QTest::newRow("Classic: the hidden boxes are skipped") << true << 3;
    }
    void tabFromTheFileList()
    {
        QFETCH(bool, classic);
        QFETCH(int, next);
        // Keyboard focus is given only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(shown->window()));
        if (classic)
            clickOption(1);
        // Also confirms for the first row, where nothing is clicked, that the window opens in
        // Advanced.
        QCOMPARE(frm->Option1.Item(1).Value(), classic);
        frm->File1.SetFocus();
        QTRY_COMPARE(QApplication::focusWidget(), widgetOf(frm->File1));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

        QCOMPARE(QApplication::focusWidget(), widgetOf(frm->Check1.Item(next)));
    }
};

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
