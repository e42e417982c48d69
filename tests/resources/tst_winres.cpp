// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Compiles the lumora.rc that CMake makes from resources/lumora.rc.in with the
// MinGW resource compiler and reads the compiled resources back: the version
// record Windows shows and the icon images it draws.

#include "tests/support/heart.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <stdexcept>

namespace {

constexpr const char* windres = "x86_64-w64-mingw32-windres";
constexpr int rtIcon = 3, rtVersion = 16, rtGroupIcon = 14;

// Bounds-checked little-endian reads; a short or broken file throws instead of reading on.
struct Bytes {
    QByteArray data;
    quint32 u8(qsizetype at) const
    {
        need(at, 1);
        return quint8(data[at]);
    }
    quint32 u16(qsizetype at) const { return le(at, 2); }
    quint32 u32(qsizetype at) const { return le(at, 4); }
    qint32 i32(qsizetype at) const { return qint32(u32(at)); }
    // Byte by byte, not qFromLittleEndian on constData(): an empty array's data is a one-byte
    // static, and GCC, not seeing that need() rules that case out, warned of reading 2 or 4
    // bytes of it (-Warray-bounds).
    quint32 le(qsizetype at, int n) const
    {
        need(at, n);
        quint32 v = 0;
        for (int i = n; i-- > 0;)
            v = v << 8 | quint8(data[at + i]);
        return v;
    }
    void need(qsizetype at, qsizetype n) const
    {
        if (at < 0 || n < 0 || at + n > data.size())
            throw std::runtime_error("read past the end of a record");
    }
    // A NUL-terminated UTF-16 string; `at` moves past the terminator.
    QString utf16(qsizetype& at, qsizetype end) const
    {
        QString s;
        for (;; at += 2) {
            if (at + 2 > end)
                throw std::runtime_error("unterminated string");
            const quint32 c = u16(at);
            if (c == 0)
                break;
            s += QChar(char16_t(c));
        }
        at += 2;
        return s;
    }
};

qsizetype align4(qsizetype at) { return (at + 3) & ~qsizetype(3); }

// One resource of a .res file. A string type or name is kept in the text field, -1 as id.
struct Resource {
    int type = -1, id = -1;
    QString typeName, name;
    quint32 language = 0;
    QByteArray data;
};

// A name or number field of a resource header: 0xFFFF then a number, or a string.
void idOrName(const Bytes& b, qsizetype& at, qsizetype end, int& id, QString& name)
{
    if (b.u16(at) == 0xFFFF) {
        id = int(b.u16(at + 2));
        at += 4;
    } else {
        name = b.utf16(at, end);
    }
}

QList<Resource> readRes(const QByteArray& file)
{
    const Bytes b{file};
    QList<Resource> out;
    qsizetype at = 0;
    while (at < file.size()) {
        const qsizetype dataSize = b.u32(at), headerSize = b.u32(at + 4);
        const qsizetype headerEnd = at + headerSize;
        if (headerSize < 32 || headerEnd + dataSize > file.size())
            throw std::runtime_error("resource header out of bounds");
        Resource r;
        qsizetype p = at + 8;
        idOrName(b, p, headerEnd, r.type, r.typeName);
        idOrName(b, p, headerEnd, r.id, r.name);
        p = align4(p);
        r.language = b.u16(p + 6);  // after DataVersion and MemoryFlags
        r.data = file.mid(headerEnd, dataSize);
        // The file opens with an empty entry that only marks it as 32-bit.
        if (!(dataSize == 0 && r.type == 0))
            out.append(r);
        at = align4(headerEnd + dataSize);
    }
    return out;
}

// One node of a version record: length, value length, type, key, value, children.
struct Block {
    QString key;
    quint32 type = 0;
    QByteArray value;  // binary value, or the UTF-16 text with its terminator
    QList<Block> children;

    QString text() const
    {
        QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(value.constData()), value.size() / 2);
        return s.left(s.indexOf(QChar(0)));
    }
    const Block* child(const QString& k) const
    {
        for (const Block& c : children)
            if (c.key == k)
                return &c;
        return nullptr;
    }
};

Block readBlock(const Bytes& b, qsizetype at)
{
    const qsizetype length = b.u16(at), valueLength = b.u16(at + 2);
    const qsizetype end = at + length;
    if (length < 6 || end > b.data.size())
        throw std::runtime_error("version block out of bounds");
    Block blk;
    blk.type = b.u16(at + 4);
    qsizetype p = at + 6;
    blk.key = b.utf16(p, end);
    p = align4(p);
    // A text value's length counts 16-bit characters, a binary one's bytes.
    const qsizetype valueBytes = blk.type == 1 ? 2 * valueLength : valueLength;
    b.need(p, valueBytes);
    if (p + valueBytes > end)
        throw std::runtime_error("version value runs past its block");
    blk.value = b.data.mid(p, valueBytes);
    p = align4(p + valueBytes);
    while (p < end) {
        const qsizetype childLength = b.u16(p);
        if (childLength == 0)
            throw std::runtime_error("empty version block");
        blk.children.append(readBlock(b, p));
        p = align4(p + childLength);
    }
    return blk;
}

// The pixels of a 4-bit icon image as heart letters; nullopt with `why` when it is not one.
std::optional<QStringList> decodeIcon(const QByteArray& dib, int size, QString& why)
{
    const Bytes b{dib};
    const qsizetype headerSize = b.u32(0);
    const int width = b.i32(4), height = b.i32(8), planes = int(b.u16(12)), bits = int(b.u16(14));
    const quint32 compression = b.u32(16), colorsUsed = b.u32(32);
    if (headerSize != 40 || width != size || height != 2 * size || planes != 1 || bits != 4 || compression != 0
        || (colorsUsed != 0 && colorsUsed != 16)) {
        why = QStringLiteral("header: %1 bytes, %2x%3, %4 planes, %5 bits, compression %6, %7 colours")
                  .arg(headerSize)
                  .arg(width)
                  .arg(height)
                  .arg(planes)
                  .arg(bits)
                  .arg(compression)
                  .arg(colorsUsed);
        return std::nullopt;
    }
    const qsizetype palette = headerSize, xorBits = palette + 16 * 4;
    const qsizetype xorStride = (size * 4 + 31) / 32 * 4, andStride = (size + 31) / 32 * 4;
    const qsizetype andBits = xorBits + xorStride * size;
    b.need(andBits, andStride * size);
    QStringList lines;
    for (int y = 0; y < size; ++y) {
        const qsizetype row = size - 1 - y;  // stored bottom-up
        QString line;
        for (int x = 0; x < size; ++x) {
            const quint32 pair = b.u8(xorBits + row * xorStride + x / 2);
            const quint32 index = x % 2 == 0 ? pair >> 4 : pair & 0xF;
            const qsizetype entry = palette + 4 * index;
            const QColor colour(int(b.u8(entry + 2)), int(b.u8(entry + 1)), int(b.u8(entry)));
            const bool masked = b.u8(andBits + row * andStride + x / 8) & (0x80u >> (x % 8));
            // Under a set mask bit only black leaves the background as it is; any other
            // colour would be XORed onto it.
            if (masked)
                line += colour == QColor(Qt::black) ? heart::clear : heart::other;
            else
                line += heart::classify(colour);
        }
        lines.append(line);
    }
    return lines;
}

}

class TestWinRes : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QList<Resource> resources_;
    Block version_;

    QList<const Resource*> ofType(int type) const
    {
        QList<const Resource*> found;
        for (const Resource& r : resources_)
            if (r.type == type)
                found.append(&r);
        return found;
    }
    const Resource* icon(int id) const
    {
        for (const Resource* r : ofType(rtIcon))
            if (r->id == id)
                return r;
        return nullptr;
    }
    const Block* stringTable() const
    {
        const Block* info = version_.child("StringFileInfo");
        return info && info->children.size() == 1 ? &info->children.first() : nullptr;
    }
    // The icon group's entry for the given size, as its 14 bytes.
    QByteArray groupEntry(int size) const
    {
        const QList<const Resource*> groups = ofType(rtGroupIcon);
        if (groups.isEmpty())
            return {};
        const Bytes g{groups.first()->data};
        for (quint32 i = 0; i < g.u16(4); ++i) {
            const QByteArray entry = g.data.mid(6 + 14 * i, 14);
            if (entry.size() == 14 && quint8(entry[0]) == size)
                return entry;
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        // A missing tool fails the test: CI installs it, and a skip would hide the gap.
        const QString tool = QStandardPaths::findExecutable(windres);
        QVERIFY2(!tool.isEmpty(),
                 "x86_64-w64-mingw32-windres not found: install "
                 "binutils-mingw-w64-x86-64 (scripts/deps.sh test)");
        // Debian's MinGW binutils come without the MinGW compiler windres would call to
        // preprocess, so the plain C preprocessor stands in.
        const QString cpp = QStandardPaths::findExecutable("cpp");
        QVERIFY2(!cpp.isEmpty(), "cpp not found: install cpp");
        QVERIFY(dir_.isValid());
        const QString res = dir_.filePath("lumora.res");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The record as CMake made it, with the icon from the sources.
        p.start(tool,
                {"--preprocessor=" + cpp, "--include-dir=" LUMORA_SOURCE_DIR "/resources", "-O", "res", "-o", res,
                 QStringLiteral(LUMORA_BINARY_DIR "/resources/lumora.rc")});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAll().constData());

        QFile f(res);
        QVERIFY(f.open(QIODevice::ReadOnly));
        try {
            resources_ = readRes(f.readAll());
            const QList<const Resource*> versions = ofType(rtVersion);
            QCOMPARE(versions.size(), 1);
            version_ = readBlock(Bytes{versions.first()->data}, 0);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void resourceTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("count");
        QTest::newRow("version") << rtVersion << 1;
        QTest::newRow("icon group") << rtGroupIcon << 1;
        QTest::newRow("icon images") << rtIcon << 2;
    }
    void resourceTypes()
    {
        QFETCH(int, type);
        QFETCH(int, count);
        QCOMPARE(ofType(type).size(), count);
        for (const Resource* r : ofType(type))
            QCOMPARE(r->language, 0x0409u);
    }

    void versionLayout()
    {
        QCOMPARE(version_.key, QString("VS_VERSION_INFO"));
        QCOMPARE(version_.value.size(), 52);  // VS_FIXEDFILEINFO
        QStringList keys;
        for (const Block& c : version_.children)
            keys << c.key;
        QCOMPARE(keys, QStringList({"StringFileInfo", "VarFileInfo"}));
    }

    void fixedInfo_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<quint32>("value");
        QTest::newRow("signature") << 0 << 0xFEEF04BDu;
        QTest::newRow("structure version") << 4 << 0x00010000u;
        QTest::newRow("file version 1.0") << 8 << 0x00010000u;
        QTest::newRow("file version .0.0") << 12 << 0u;
        QTest::newRow("product version 1.0") << 16 << 0x00010000u;
        QTest::newRow("product version .0.0") << 20 << 0u;
        QTest::newRow("flags: not debug, not pre-release") << 28 << 0u;
        QTest::newRow("FileOS VOS__WINDOWS32") << 32 << 0x4u;
        QTest::newRow("FileType VFT_APP") << 36 << 0x1u;
        QTest::newRow("FileSubtype none") << 40 << 0u;
    }
    void fixedInfo()
    {
        QFETCH(int, offset);
        QFETCH(quint32, value);
        QCOMPARE(Bytes{version_.value}.u32(offset), value);
    }

    void stringOrder()
    {
        const Block* table = stringTable();
        QVERIFY2(table, "StringFileInfo must hold exactly one string table");
        QCOMPARE(table->key, QString("040904B0"));
        QStringList keys;
        for (const Block& s : table->children)
            keys << s.key;
        QCOMPARE(keys,
                 QStringList({"CompanyName", "ProductName", "FileVersion", "ProductVersion", "InternalName",
                              "OriginalFilename"}));
    }

    void strings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("CompanyName") << "CompanyName"
                                     << "Orvandel";
        QTest::newRow("ProductName") << "ProductName"
                                     << "Lumora";
        QTest::newRow("FileVersion") << "FileVersion"
                                     << "1.00";
        QTest::newRow("ProductVersion") << "ProductVersion"
                                        << "1.00";
        QTest::newRow("InternalName") << "InternalName"
                                      << "Lumora";
        QTest::newRow("OriginalFilename") << "OriginalFilename"
                                          << "Lumora";
    }
    void strings()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const Block* table = stringTable();
        QVERIFY(table);
        const Block* s = table->child(key);
        QVERIFY2(s, qPrintable(key + " missing"));
        QCOMPARE(s->type, 1u);  // text
        QCOMPARE(s->text(), value);
        QVERIFY2(s->value.endsWith(QByteArray(2, '\0')), "value not NUL-terminated");
    }

    void translation()
    {
        const Block* var = version_.child("VarFileInfo");
        QVERIFY(var);
        QCOMPARE(var->children.size(), 1);
        const Block& t = var->children.first();
        QCOMPARE(t.key, QString("Translation"));
        QCOMPARE(t.type, 0u);  // binary
        QCOMPARE(t.value.size(), 4);
        QCOMPARE(Bytes{t.value}.u16(0), 0x0409u);  // US English
        QCOMPARE(Bytes{t.value}.u16(2), 1200u);    // UTF-16
    }

    void iconGroup()
    {
        const QList<const Resource*> groups = ofType(rtGroupIcon);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first()->id, 1);  // the first group is the program's icon
        const Bytes g{groups.first()->data};
        QCOMPARE(g.u16(0), 0u);
        QCOMPARE(g.u16(2), 1u);  // icons, not cursors
        QCOMPARE(g.u16(4), 2u);
        QCOMPARE(g.data.size(), 6 + 2 * 14);
    }

    void icons_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("32x32") << 32;
        QTest::newRow("16x16") << 16;
    }
    void icons()
    {
        QFETCH(int, size);
        const QByteArray entry = groupEntry(size);
        QVERIFY2(!entry.isEmpty(), "no icon of this size in the group");
        const Bytes e{entry};
        QCOMPARE(int(e.u8(1)), size);  // height
        QCOMPARE(e.u8(2), 16u);        // colours
        QCOMPARE(e.u16(4), 1u);        // planes
        QCOMPARE(e.u16(6), 4u);        // bits per pixel
        const Resource* image = icon(int(e.u16(12)));
        QVERIFY2(image, "the group names an icon image that is not there");
        QCOMPARE(qsizetype(e.u32(8)), image->data.size());

        QString why;
        std::optional<QStringList> pixels;
        try {
            pixels = decodeIcon(image->data, size, why);
        } catch (const std::exception& ex) {
            QFAIL(ex.what());
        }
        QVERIFY2(pixels, qPrintable(why));
        QCOMPARE(*pixels, heart::expected(size));
    }
};

QTEST_GUILESS_MAIN(TestWinRes)
#include "tst_winres.moc"
