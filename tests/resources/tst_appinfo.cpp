// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// What the program tells Qt about itself at start: the names and version the desktop and
// the About box see, and the desktop file name that ties its windows to its desktop entry.

#include "app/startup.h"
#include "runtime/form.h"

#include <QApplication>
#include <QTest>

class TestAppInfo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt starts with the test binary's name, so a prepare() that set nothing fails below.
        QCOMPARE(QCoreApplication::applicationName(), QString("tst_appinfo"));
        runtime::prepare(app::project());
    }

    void names_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("application name") << QCoreApplication::applicationName() << "Lumora";
        QTest::newRow("application version") << QCoreApplication::applicationVersion() << "1.00";
        QTest::newRow("organization") << QCoreApplication::organizationName() << "Orvandel";
        QTest::newRow("desktop file name") << QGuiApplication::desktopFileName() << "org.orvandel.Lumora";
    }
    void names()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }
};

QTEST_MAIN(TestAppInfo)
#include "tst_appinfo.moc"
