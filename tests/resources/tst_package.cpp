// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Builds the Debian package with CPack into a scratch folder and reads it back with dpkg-deb:
// its control fields, what it depends on, and the files it puts on the system; and the check
// that refuses a package whose Depends miss a library the program links.

#include "deb822.h"
#include "run.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Makes one package in initTestCase() and keeps its path and its file listing for the tests that
// follow. The control fields are asked of dpkg-deb anew through field(), while contents() and
// onlyUnderUsr() read the stored listing. To test the refusal, withoutDepends() unpacks the
// package, edits its Depends and builds a new one beside it, so the package in deb_ is never
// changed. cpackRefusesWithoutShlibdeps() runs CPack a second time in a folder of its own. What
// the tests write stays in temporary folders, which Qt removes with their objects.
class TestPackage : public QObject {
    Q_OBJECT

    QTemporaryDir out_;
    // Set only after initTestCase() has checked the file's name; the helpers below need it.
    QString deb_;
    QMap<QString, QString> contents_;  // installed path -> "mode owner"

    QString field(const QString& name) const
    {
        // Asked for a single field, dpkg-deb prints the value without the name. A failed call
        // gives an empty string, which matches none of the values the tests expect.
        const RunResult r = run("dpkg-deb", {"-f", deb_, name});
        return r.ok ? r.output.trimmed() : QString();
    }

    // A copy of the package with the named packages taken out of its Depends.
    QString withoutDepends(const QStringList& dropped, const QString& name) const
    {
        // The name serves as both the folder and the file name under out_, so it must differ
        // between calls and hold no slash.
        const QString tree = out_.filePath(name);
        // -R unpacks the control files into DEBIAN beside the installed files, the layout that -b
        // needs to build a package again.
        RunResult r = run("dpkg-deb", {"-R", deb_, tree});
        if (!r.ok)
            return {};
        QFile control(tree + "/DEBIAN/control");
        if (!control.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        QStringList lines = QString::fromUtf8(control.readAll()).split('\n');
        control.close();
        for (QString& line : lines) {
            // Matching from the start of the line leaves fields such as Pre-Depends alone. mid(8)
            // below skips the eight characters of "Depends:".
            if (!line.startsWith("Depends:"))
                continue;
            QStringList kept;
            // Only the part before the version is compared, but a kept entry goes back whole: "
            // libspng0 (>= 0.7)" is looked up as libspng0 and, if kept, written with its version.
            for (const QString& dep : line.mid(8).split(',', Qt::SkipEmptyParts))
                if (!dropped.contains(dep.section('(', 0, 0).trimmed()))
                    kept << dep.trimmed();
            line = "Depends: " + kept.join(", ");
        }
        // The file was closed after reading and is now emptied and written anew, since the shorter
        // list would otherwise leave old text at its end.
        if (!control.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
            return {};
        control.write(lines.join('\n').toUtf8());
        control.close();
        const QString out = out_.filePath(name + ".deb");
        // The unpacked files belong to the user running the test; this option records them as
        // root's in the new package.
        r = run("dpkg-deb", {"--root-owner-group", "-b", tree, out});
        // An empty result stands for failure at any step, and the caller has to check for it
        // before using the path.
        return r.ok ? out : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(out_.isValid());
        const RunResult made
            = run(QStringLiteral(LUMORA_CPACK),
                  {"-G", "DEB", "-B", out_.path(), "--config", QStringLiteral(LUMORA_BUILD_DIR "/CPackConfig.cmake")},
                  QProcessEnvironment::systemEnvironment(), QStringLiteral(LUMORA_BUILD_DIR));
        QVERIFY2(made.ok, qPrintable(made.output));

        // The package's file name ends in the architecture, so it is asked for rather than fixed:
        // on amd64 the name is lumora_1.00_amd64.deb.
        const RunResult arch = run("dpkg", {"--print-architecture"});
        QVERIFY2(arch.ok, qPrintable(arch.output));
        // Only the top level of the folder is listed, so copies in CPack's working folders below
        // it don't count.
        const QStringList debs = QDir(out_.path()).entryList({"*.deb"}, QDir::Files);
        // Comparing the whole list demands exactly one package and makes first() below valid.
        QCOMPARE(debs, QStringList{"lumora_1.00_" + arch.output.trimmed() + ".deb"});
        deb_ = out_.filePath(debs.first());

        const RunResult list = run("dpkg-deb", {"-c", deb_});
        QVERIFY2(list.ok, qPrintable(list.output));
        // "-rwxr-xr-x root/root 12345 2026-01-01 00:00 ./usr/bin/lumora"
        for (const QString& line : list.output.split('\n', Qt::SkipEmptyParts)) {
            // The size column is padded with spaces, so empty parts are dropped to keep the
            // columns in place. In the line above, columns 0 and 1 give "-rwxr-xr-x root/root" and
            // column 5 the path; joining from column 5 on restores a path that contains spaces.
            const QStringList cols = line.split(' ', Qt::SkipEmptyParts);
            if (cols.size() >= 6)
                contents_.insert(cols.mid(5).join(' '), cols[0] + ' ' + cols[1]);
        }
    }

    void fields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("Package") << "Package"
                                 << "lumora";
        QTest::newRow("Version") << "Version"
                                 << "1.00";
        QTest::newRow("Section") << "Section"
                                 << "graphics";
        QTest::newRow("Maintainer") << "Maintainer"
                                    << "Orvandel <packages@orvandel.example>";
        QTest::newRow("Recommends") << "Recommends"
                                    << "culmus";
    }
    void fields()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QCOMPARE(field(name), value);
    }

    void description()
    {
        // The first line is the short description and the rest the long one. field() trims the
        // end, so a mere trailing newline does not pass for a second line.
        const QStringList lines = field("Description").split('\n');
        QCOMPARE(lines.first(), QString("small and fast picture viewer"));
        QVERIFY2(lines.size() > 1, "no long description");
    }

    void depends_data()
    {
        QTest::addColumn<QString>("package");
        // Linked libraries, found by dpkg-shlibdeps.
        QTest::newRow("Qt Widgets") << "libqt6widgets6";
        QTest::newRow("Qt GUI") << "libqt6gui6";
        QTest::newRow("Qt Core") << "libqt6core6";
        QTest::newRow("C++ library") << "libstdc++6";
        QTest::newRow("JPEG decoder") << "libjpeg62-turbo";
        QTest::newRow("PNG decoder") << "libspng0";
        QTest::newRow("inflate, for PNG's picture data") << "libisal2";
        QTest::newRow("WebP decoder") << "libwebp7";
        QTest::newRow("JPEG XL decoder") << "libjxl0.7";
        QTest::newRow("HEIC decoder") << "libde265-0";
        QTest::newRow("AVIF decoder") << "libavif15";
        QTest::newRow("TIFF decoder") << "libtiff6";
        QTest::newRow("deflate, for large TIFF strips") << "zlib1g";
        // Plugins Qt loads at run time: a window at all, and WebP and TIFF pictures.
        QTest::newRow("platform plugins") << "qt6-qpa-plugins";
        QTest::newRow("image formats") << "qt6-image-formats-plugins";
    }
    void depends()
    {
        QFETCH(QString, package);
        QStringList names;
        // Cuts off the version and then any architecture: " zlib1g:amd64 (>= 1:1.2)" becomes
        // "zlib1g:amd64" and then "zlib1g".
        for (const QString& dep : field("Depends").split(',', Qt::SkipEmptyParts))
            names << dep.section('(', 0, 0).section(':', 0, 0).trimmed();
        // Only presence is checked, so further dependencies are allowed; the message lists the
        // names that were found.
        QVERIFY2(names.contains(package), qPrintable("Depends: " + names.join(", ")));
    }

    // What CPack runs on the package it has made; a row with nothing taken out must pass.
    void checkRefusesIncompleteDepends_data()
    {
        // The two columns speak of different things: dropped holds Debian package names, named the
        // library file names the script must print. Package libspng0, for instance, provides
        // libspng.so.0.
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("named");
        // This row is unpacked and rebuilt like the others, which shows that a refusal comes from
        // the missing entries and not from the rebuilding.
        QTest::newRow("complete") << QStringList() << QStringList();
        QTest::newRow("without libspng0") << QStringList{"libspng0"} << QStringList{"libspng.so.0"};
        QTest::newRow("without Qt") << QStringList{"libqt6core6", "libqt6gui6", "libqt6widgets6"}
                                    << QStringList{"libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Widgets.so.6"};
        // Only some of the libraries behind the dropped packages are looked for in the output, so
        // the script may name more.
        QTest::newRow("only the plugins and fonts, as made without dpkg-shlibdeps")
            << QStringList{"libc6",      "libgcc-s1",      "libisal2", "libjpeg62-turbo", "libqt6core6",
                           "libqt6gui6", "libqt6widgets6", "libspng0", "libstdc++6",      "libtiff6",
                           "libwebp7",   "zlib1g",         "libjxl0.7"}
            << QStringList{"libQt6Core.so.6", "libspng.so.0", "libc.so.6"};
    }
    void checkRefusesIncompleteDepends()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, named);
        // The row's name becomes the folder and file name, so new rows need unique names that are
        // valid as file names.
        const QString deb = withoutDepends(dropped, QTest::currentDataTag());
        QVERIFY2(!deb.isEmpty(), "could not make the altered package");
        const RunResult r = run("bash", {QStringLiteral(LUMORA_SOURCE_DIR "/scripts/check-package.sh"), deb});
        // Success is required when no library is expected in the output, and failure when at least
        // one is.
        QCOMPARE(r.ok, named.isEmpty());
        for (const QString& lib : named)
            QVERIFY2(r.output.contains(lib), qPrintable(lib + " not named in:\n" + r.output));
    }

    // cpack where dpkg-shlibdeps does not fill in the libraries: it must fail, say why,
    // and leave no package behind.
    void cpackRefusesWithoutShlibdeps()
    {
        // Kept apart from out_, where the good package lies and would be found by the search
        // below.
        QTemporaryDir out;
        QVERIFY(out.isValid());
        // The same call as in initTestCase() except for -D, which overrides the setting for this
        // run and leaves the build's own configuration file as it is.
        const RunResult made = run(QStringLiteral(LUMORA_CPACK),
                                   {"-G", "DEB", "-B", out.path(), "-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF",
                                    "--config", QStringLiteral(LUMORA_BUILD_DIR "/CPackConfig.cmake")},
                                   QProcessEnvironment::systemEnvironment(), QStringLiteral(LUMORA_BUILD_DIR));
        QVERIFY2(!made.ok, qPrintable(made.output));
        // Failure alone proves little, as CPack could stop for some other reason; the output must
        // carry the refusal and name a library.
        QVERIFY2(made.output.contains("Depends names no package") && made.output.contains("libspng.so.0"),
                 qPrintable(made.output));
        // Searches subfolders too, unlike initTestCase(), so a package left in CPack's working
        // folders is also found.
        QDirIterator debs(out.path(), {"*.deb"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(!debs.hasNext(), qPrintable(debs.next() + " was left"));
    }

    void contents_data()
    {
        // The paths keep the leading "./" of dpkg-deb's listing, as they are looked up in
        // contents_ unchanged. The mode's first character is the file type, so "-" also demands a
        // regular file.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mode");
        QTest::newRow("program") << "./usr/bin/lumora"
                                 << "-rwxr-xr-x";
        QTest::newRow("desktop entry") << "./usr/share/applications/org.orvandel.Lumora.desktop"
                                       << "-rw-r--r--";
        QTest::newRow("icon 16") << "./usr/share/icons/hicolor/16x16/apps/org.orvandel.Lumora.png"
                                 << "-rw-r--r--";
        QTest::newRow("icon 32") << "./usr/share/icons/hicolor/32x32/apps/org.orvandel.Lumora.png"
                                 << "-rw-r--r--";
        QTest::newRow("metainfo") << "./usr/share/metainfo/org.orvandel.Lumora.metainfo.xml"
                                  << "-rw-r--r--";
        QTest::newRow("copyright") << "./usr/share/doc/lumora/copyright"
                                   << "-rw-r--r--";
    }
    void contents()
    {
        QFETCH(QString, path);
        QFETCH(QString, mode);
        QVERIFY2(contents_.contains(path), qPrintable(path + " not in the package"));
        // Compares mode and owner at once, in the form in which initTestCase() stored them.
        QCOMPARE(contents_.value(path), mode + " root/root");
    }

    // Debian looks for the licence in the package's doc folder, named after the package.
    void copyright()
    {
        const QString root = out_.filePath("root");
        // -x unpacks only the files to be installed, without the control data.
        const RunResult x = run("dpkg-deb", {"-x", deb_, root});
        QVERIFY2(x.ok, qPrintable(x.output));
        QFile file(root + "/usr/share/doc/lumora/copyright");
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), "no usr/share/doc/lumora/copyright");
        const QList<Paragraph> paras = readDeb822(QString::fromUtf8(file.readAll()));
        QCOMPARE(paras.size(), 2);
        QCOMPARE(paras[1].value("Copyright"), QString("2026 Orvandel"));
        QCOMPARE(paras[1].value("License").section('\n', 0, 0), QString("MIT"));
        QVERIFY2(paras[1].value("License").contains("Permission is hereby granted"), "no licence text");
    }

    // Files outside /usr would clash with the system's own or be left unmanaged.
    void onlyUnderUsr()
    {
        // The loop would pass on an empty listing without checking a single path.
        QVERIFY(!contents_.isEmpty());
        for (auto it = contents_.cbegin(); it != contents_.cend(); ++it)
            QVERIFY2(it.key() == "./" || it.key() == "./usr/" || it.key().startsWith("./usr/"), qPrintable(it.key()));
    }
};

// The tests only run tools and read files and text, so a core application without a display is
// enough.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
