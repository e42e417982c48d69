// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Installs the build into a scratch DESTDIR as a distribution would (prefix /usr) and checks
// what the desktop gets: the program, its entry, its icons and its software-centre record,
// and the licence Debian keeps beside every package.

#include "deb822.h"
#include "tests/support/heart.h"
#include "run.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMultiMap>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Installs once, in initTestCase(), then lets the other tests look at the result from different
// sides. initTestCase() also parses the desktop entry and the metainfo into two maps, which
// desktopEntry(), claimsNoFileTypes() and metainfo() query without touching the disk again; the
// remaining tests open the installed files themselves. The paths are relative to the scratch root
// and start with usr/, so installed() must be applied before a path is opened or passed to a tool.
// Nothing writes to the maps or the installed tree after initTestCase(), so the later tests don't
// depend on each other's order.
const QString desktopPath = "usr/share/applications/org.orvandel.Lumora.desktop";
const QString metainfoPath = "usr/share/metainfo/org.orvandel.Lumora.metainfo.xml";
const QString copyrightPath = "usr/share/doc/lumora/copyright";
// arg() replaces both places marked %1, so iconPath(16) names the folder 16x16 and iconPath(32)
// the folder 32x32.
QString iconPath(int size)
{
    return QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/org.orvandel.Lumora.png").arg(size);
}

}

class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // A key given twice in the group keeps its last value, since insert() replaces.
    QMap<QString, QString> entry_;          // [Desktop Entry] key -> value
    // A multimap, so a repeated element keeps each of its texts and metainfo() can notice the
    // repetition. The launchable's type attribute, for example, is stored under
    // component/launchable@type.
    QMultiMap<QString, QString> metainfo_;  // element path or path@attribute -> text

    QString installed(const QString& rel) const { return root_.filePath(rel); }

private slots:
    void initTestCase()
    {
        // A failed check in this function makes Qt Test skip all the test functions, so they can
        // count on a finished install.
        QVERIFY(root_.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the absolute prefix: /usr/bin/lumora lands in
        // usr/bin/lumora under root_, and the real /usr is left alone. The rest of the environment
        // is passed on unchanged.
        env.insert("DESTDIR", root_.path());
        const RunResult r = run(QStringLiteral(LUMORA_CMAKE),
                                {"--install", QStringLiteral(LUMORA_BUILD_DIR), "--prefix", "/usr"}, env);
        QVERIFY2(r.ok, qPrintable(r.output));

        QFile desktop(installed(desktopPath));
        // A file that can't be opened is no failure here: the map stays empty, and files() then
        // reports the missing file by name.
        if (desktop.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QString group;
            for (const QString& raw : QString::fromUtf8(desktop.readAll()).split('\n')) {
                const QString line = raw.trimmed();
                // A header line switches the group, so keys of later groups, such as desktop
                // actions with their own Name and Exec, don't overwrite those of the main one. The
                // value is everything after the first equals sign: "Exec=a b=c" gives the key Exec
                // and the value "a b=c".
                if (line.startsWith('['))
                    group = line;
                else if (group == "[Desktop Entry]" && !line.startsWith('#') && line.contains('='))
                    entry_.insert(line.section('=', 0, 0).trimmed(), line.section('=', 1).trimmed());
            }
        }

        QFile meta(installed(metainfoPath));
        if (meta.open(QIODevice::ReadOnly)) {
            QXmlStreamReader xml(&meta);
            QStringList path;
            // The path list is a stack of the open elements, pushed at each start tag and popped
            // at each end tag, so joining it gives the full path of the current element. The loop
            // also ends when the XML is malformed.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    // Pushed before the attributes are read, so that their keys include the
                    // element they belong to.
                    path << xml.name().toString();
                    // name() leaves out a namespace prefix, so xml:lang is stored as @lang.
                    for (const QXmlStreamAttribute& a : xml.attributes())
                        metainfo_.insert(path.join('/') + '@' + a.name().toString(), a.value().toString());
                } else if (xml.isCharacters() && !xml.isWhitespace()) {
                    // The indentation between tags is skipped above; otherwise it would add empty
                    // entries for the container elements.
                    metainfo_.insert(path.join('/'), xml.text().toString().trimmed());
                } else if (xml.isEndElement()) {
                    path.removeLast();
                }
            }
            // atEnd() is true after a parse error too, so only this check tells a complete file
            // from one that broke off halfway.
            QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        }
    }

    void files_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::newRow("program") << "usr/bin/lumora" << true;
        QTest::newRow("desktop entry") << desktopPath << false;
        QTest::newRow("icon 16") << iconPath(16) << false;
        QTest::newRow("icon 32") << iconPath(32) << false;
        QTest::newRow("metainfo") << metainfoPath << false;
        QTest::newRow("copyright") << copyrightPath << false;
    }
    void files()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo info(installed(path));
        QVERIFY2(info.isFile(), qPrintable(path + " not installed"));
        QVERIFY(info.size() > 0);
        // Compared both ways: a data file with an execute bit fails just as a program without one
        // does.
        QCOMPARE(info.isExecutable(), executable);
        // An installed file belongs to root as a rule, so ordinary users depend on the read
        // permission for others.
        QVERIFY(info.permissions() & QFileDevice::ReadOther);
    }

    void validate_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList() << desktopPath;
        // Strict: infos and warnings fail too. The one pedantic hint left, an uppercase letter
        // in the id, stays: the id is the desktop entry's name, which the desktop matches it by.
        QTest::newRow("metainfo") << "appstreamcli" << QStringList({"validate", "--strict", "--no-net"})
                                  << metainfoPath;
    }
    void validate()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        const RunResult r = run(tool, args << installed(file));
        QVERIFY2(r.ok, qPrintable(r.output));
        // desktop-file-validate exits 0 on warnings and hints too; it must print none.
        if (tool == "desktop-file-validate")
            QVERIFY2(r.output.trimmed().isEmpty(), qPrintable(r.output));
    }

    void desktopEntry_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("Type") << "Type"
                              << "Application";
        QTest::newRow("Name") << "Name"
                              << "Lumora";
        // The icon and the program must be the names installed above.
        QTest::newRow("Icon") << "Icon"
                              << "org.orvandel.Lumora";
        // The value must match exactly, so "lumora %F" would fail.
        QTest::newRow("Exec, no field codes") << "Exec"
                                              << "lumora";
        QTest::newRow("Terminal") << "Terminal"
                                  << "false";
        QTest::newRow("Categories") << "Categories"
                                    << "Graphics;Viewer;";
    }
    void desktopEntry()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Checked first because value() returns an empty string for an absent key, which would
        // hide the difference between missing and empty.
        QVERIFY2(entry_.contains(key), qPrintable(key + " missing"));
        QCOMPARE(entry_.value(key), value);
    }

    // Lumora reads no command line: a desktop that offered it for pictures ("Open with")
    // would start it without the picture.
    void claimsNoFileTypes()
    {
        // The checks for absence would pass on empty maps, so each map must first prove that it
        // was filled.
        QVERIFY2(entry_.contains("Exec"), "the desktop entry was not read");
        QVERIFY2(!entry_.contains("MimeType"), qPrintable("MimeType=" + entry_.value("MimeType")));
        QVERIFY2(!metainfo_.isEmpty(), "the metainfo was not read");
        QCOMPARE(metainfo_.values("component/provides/mediatype"), QStringList());
    }

    void metainfo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::newRow("id") << "component/id"
                            << "org.orvandel.Lumora";
        QTest::newRow("type") << "component@type"
                              << "desktop-application";
        QTest::newRow("launchable") << "component/launchable"
                                    << "org.orvandel.Lumora.desktop";
        QTest::newRow("launchable type") << "component/launchable@type"
                                         << "desktop-id";
        QTest::newRow("name") << "component/name"
                              << "Lumora";
        QTest::newRow("binary") << "component/provides/binary"
                                << "lumora";
        QTest::newRow("release") << "component/releases/release@version"
                                 << "1.00";
        QTest::newRow("project licence") << "component/project_license"
                                         << "MIT";
        QTest::newRow("metadata licence") << "component/metadata_license"
                                          << "CC0-1.0";
        QTest::newRow("developer") << "component/developer_name"
                                   << "Orvandel";
        QTest::newRow("content rating") << "component/content_rating@type"
                                        << "oars-1.1";
    }
    void metainfo()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        // The whole list is compared, so an absent path (an empty list) and a repeated one both
        // fail. A second release element would give two versions and break the "release" row, even
        // with 1.00 among them.
        QCOMPARE(metainfo_.values(path), QStringList{value});
    }

    // The machine-readable form: one paragraph for the whole source, under the MIT licence
    // with its full text (Debian has no common copy of it), word for word as in LICENSE.
    void copyright()
    {
        QFile file(installed(copyrightPath));
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(copyrightPath));
        const QList<Paragraph> paras = readDeb822(QString::fromUtf8(file.readAll()));
        // A mismatch leaves the function here, so the indexing below stays within the list.
        QCOMPARE(paras.size(), 2);
        QCOMPARE(paras[0].value("Format"),
                 QString("https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
        QCOMPARE(paras[0].value("Upstream-Name"), QString("Lumora"));
        QCOMPARE(paras[1].value("Files"), QString("*"));
        QCOMPARE(paras[1].value("Copyright"), QString("2026 Orvandel"));
        // The field's first line is the licence's short name and the lines after it are the full
        // text; the two are checked separately.
        const QString licence = paras[1].value("License");
        QCOMPARE(licence.section('\n', 0, 0), QString("MIT"));

        QFile source(QStringLiteral(LUMORA_SOURCE_DIR "/LICENSE"));
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(source.readAll());
        QVERIFY(text.contains("Copyright (c) 2026 Orvandel\n"));
        const qsizetype terms = text.indexOf("Permission is hereby granted");
        QVERIFY(terms > 0);
        // Trimmed because the final newline of LICENSE is not part of the field's value.
        QCOMPARE(licence.section('\n', 1), text.mid(terms).trimmed());
    }

    void icons_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16x16") << 16;
        QTest::newRow("32x32") << 32;
    }
    void icons()
    {
        QFETCH(int, size);
        QImage image;
        QVERIFY(image.load(installed(iconPath(size)), "PNG"));
        // Settled before the loops, which take both their bounds from the size and not from the
        // image.
        QCOMPARE(image.size(), QSize(size, size));
        QStringList pixels;
        for (int y = 0; y < size; ++y) {
            // Each row of pixels becomes one string, top row first, the layout in which
            // heart::expected() gives the picture.
            QString line;
            for (int x = 0; x < size; ++x)
                line += heart::classify(image.pixelColor(x, y));
            pixels << line;
        }
        QCOMPARE(pixels, heart::expected(size));
    }
};

// No window is needed: QImage works without a GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
