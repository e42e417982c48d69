// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// The filter of Qt's messages the program installs at start: it drops the one line about an
// unset XDG_RUNTIME_DIR and lets every other message through, Qt's other runtime-folder
// complaints among them.

#include "app/messages.h"

#include <QRegularExpression>
#include <QTest>

class TestMessages : public QObject {
    Q_OBJECT

private slots:
    void recognised_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("unset, Qt's fallback named")
            << "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'" << true;
        QTest::newRow("wrong permissions on the folder")
            << "QStandardPaths: wrong permissions on runtime directory /run/user/0, 0755 instead of 0700" << false;
        QTest::newRow("folder owned by another")
            << "QStandardPaths: runtime directory '/tmp/runtime-root' is not owned by UID 0, but a directory "
               "permissions 0700 owned by UID 1000 GID 1000"
            << false;
        QTest::newRow("the variable named in another message")
            << "Could not use XDG_RUNTIME_DIR not set, defaulting to '/tmp/x'" << false;
        QTest::newRow("empty") << "" << false;
    }
    void recognised()
    {
        QFETCH(QString, message);
        QFETCH(bool, dropped);
        QCOMPARE(app::isRuntimeDirUnsetNotice(message.toStdString()), dropped);
    }

    // Installed over Qt Test's own handler: the notice must not reach it, the next warning must.
    void installedFilter()
    {
        app::quietRuntimeDirUnsetNotice();
        QTest::failOnWarning(QRegularExpression("XDG_RUNTIME_DIR not set"));
        qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-tester'");
        QTest::ignoreMessage(QtWarningMsg,
                             "QStandardPaths: wrong permissions on runtime directory /x, 0755 instead of 0700");
        qWarning("QStandardPaths: wrong permissions on runtime directory /x, 0755 instead of 0700");
        QTest::ignoreMessage(QtDebugMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/a debug line'");
        qDebug("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/a debug line'");
    }
};

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
