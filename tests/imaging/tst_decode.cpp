// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/bitmap.h"
#include "imaging/boxscaler.h"
#include "imaging/gif.h"
#include "imaging/source.h"
#include "tests/support/compare.h"
#include "tests/support/gifwriter.h"

#include <QBuffer>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <random>

using namespace imaging;
using testsupport::hex;

namespace {

// ---- little-endian fields of the fixtures ----

quint32 le(const QByteArray& b, int at, int bytes)
{
    // Builds the value from its highest byte down, so the bytes 34 12 give 0x12 and then 0x1234.
    // The cast to quint8 matters where char is signed: a byte of 0x80 or more would otherwise be
    // sign-extended and set all the bits above it. The caller keeps at + bytes within the array.
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | quint8(b[at + i]);
    return v;
}

// Overwrites bytes in place and does not lengthen the array, so the field must already be there.
// Only the low `bytes` bytes of v are kept, which lets a negative number go in as its two's
// complement: -7 in two bytes is stored as f9 ff.
void putLe(QByteArray& b, int at, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char(v >> (8 * i) & 0xff);
}

// Appendable form of putLe for headers that are put together with +. Values from 32768 to 65535
// fit as well, since only the low 16 bits are stored.
QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    putLe(b, 0, quint32(v), 2);
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    putLe(b, 0, v, 4);
    return b;
}

// ---- decoding both ways ----

QImage ours(const QByteArray& file, QSize target = {})
{
    // Without a target the scaler gets the picture's own size, so the result can be compared pixel
    // for pixel. A default QSize is -1 x -1 and counts as invalid, which is how a missing target
    // is told from a real one. Whatever does not start with BM is read as a GIF.
    const MemorySource src(file.constData(), size_t(file.size()));
    if (file.startsWith("BM")) {
        // The header is read first because the scaler must know the size of the source before any
        // row reaches it. A DecodeError from either step passes through to the test, which turns
        // it into a failure.
        const BmpInfo info = readBmpInfo(src);
        BoxScaler scaler(info.width, info.height, target.isValid() ? target : QSize(info.width, info.height));
        decodeBmp(src, info, scaler);
        return scaler.result();
    }
    const GifInfo info = readGifInfo(src);
    BoxScaler scaler(info.width, info.height, target.isValid() ? target : QSize(info.width, info.height));
    decodeGif(src, scaler);
    return scaler.result();
}

// As the loader would, but at most 64 x 64, so that a header claiming a huge
// screen costs no memory: for inputs that must be refused.
void decodeSmall(const QByteArray& file)
{
    // Only whether this throws matters, so the scaled picture is dropped. Input that does not
    // start with GIF, the empty array included, goes to the bitmap reader, while ours() falls back
    // to the GIF reader instead.
    const MemorySource src(file.constData(), size_t(file.size()));
    if (file.startsWith("GIF")) {
        const GifInfo info = readGifInfo(src);
        // Each side is capped by itself: a claimed 65535 x 10 screen is scaled to 64 x 10, and a
        // picture already smaller than 64 keeps its size.
        BoxScaler scaler(info.width, info.height, {std::min(info.width, 64), std::min(info.height, 64)});
        decodeGif(src, scaler);
        return;
    }
    const BmpInfo info = readBmpInfo(src);
    BoxScaler scaler(info.width, info.height, {std::min(info.width, 64), std::min(info.height, 64)});
    decodeBmp(src, info, scaler);
}

// The reference reading. With detection switched off, Qt uses the named format's handler and does
// not pick one from the content. A file Qt cannot read gives a null image, which crossCheck
// reports as its own failure. The data is set before the buffer is opened because QBuffer ignores
// setData while it is open.
QImage qtRead(const QByteArray& file, const char* format)
{
    QBuffer buf;
    buf.setData(file);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The format of the image decides the layout Qt writes: an indexed or mono image becomes a bitmap
// with a palette, an RGB32 one a bitmap of 24 bits. Callers choose the depth of a fixture by the
// image they pass.
QByteArray qtSaved(const QImage& img, const char* format)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

// ---- source pictures ----

QImage gradient(int w, int h)
{
    // Red grows across, green grows down and blue mixes both, so a swapped channel, a mirrored row
    // or a shifted column all change pixels. The max keeps a picture one pixel wide or high from
    // dividing by zero. At 13 wide, column 6 has red 6 * 255 / 12 = 127.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         qRgb(x * 255 / std::max(w - 1, 1), y * 255 / std::max(h - 1, 1), (x * 7 + y * 13) & 0xff));
    return img;
}

// At most 13 x 12 colours, so that a GIF keeps them all.
QImage coarseGradient(int w, int h)
{
    // The integer division comes before the last multiplication, and that is what makes the steps:
    // at 37 wide, column 5 gives 60 / 36 = 1 and so red 20. Red reaches at most 12 * 20 = 240 and
    // green 11 * 23 = 253, so neither overflows its byte.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 12 / std::max(w - 1, 1) * 20, y * 11 / std::max(h - 1, 1) * 23, 90));
    return img;
}

// Plain, not premultiplied, ARGB: the colours may exceed the alpha, as they do in a file. Alpha
// grows with x and y from 0 in the top left corner and wraps at 256, so nearly clear and nearly
// opaque pixels both occur in a picture as small as 13 x 7.
QImage translucent(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x * 19 & 0xff, y * 37 & 0xff, x * y * 7 & 0xff, (x * 20 + y * 9) & 0xff));
    return img;
}

// setPixel takes a table index for this format, not a colour. The x * y term keeps rows from being
// mere shifts of one another. The list must hold 1 to 256 colours: an empty one would make the
// remainder divide by zero.
QImage indexed(int w, int h, const QList<QRgb>& colours)
{
    QImage img(w, h, QImage::Format_Indexed8);
    img.setColorTable(colours);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint((x + 2 * y + x * y / 3) % colours.size()));
    return img;
}

// The multipliers 53 and 101 are odd, so i * 53 modulo 256 differs for each i below 256 and no two
// entries of a table share a colour: a wrong index shows as a wrong pixel. Entry 1, for example,
// is 53, 101, 226. A longer list starts with the same colours as a shorter one.
QList<QRgb> someColours(int n)
{
    QList<QRgb> c;
    for (int i = 0; i < n; ++i)
        c << qRgb(i * 53 & 0xff, i * 101 & 0xff, 255 - (i * 29 & 0xff));
    return c;
}

// The fixed seed gives the same picture on every platform, since the sequence of mt19937 is laid
// down by the C++ standard. Random indexes repeat few strings, so an LZW table fills quickly. The
// colour table depends on `colours` alone, which is why some callers make a 1 x 1 picture just to
// take its table.
QImage noise(int w, int h, int colours)
{
    std::mt19937 rng(2026);
    QImage img(w, h, QImage::Format_Indexed8);
    QList<QRgb> grey;
    for (int i = 0; i < colours; ++i)
        grey << qRgb(i, 255 - i, i / 2);
    img.setColorTable(grey);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint(rng() % uint(colours)));
    return img;
}

// Runs of two pixels that shift from row to row: row 0 starts 1 1 0 0 0 0 1 1. A bit order read
// backwards, or a row taken for its neighbour, changes the picture. Neither colour is black or
// white, so the palette has to be applied.
QImage mono(int w, int h)
{
    QImage img(w, h, QImage::Format_Mono);
    img.setColorTable({qRgb(20, 120, 140), qRgb(250, 160, 30)});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint((x / 2 + y) % 3 == 0));
    return img;
}

// Wide flat bands of a few colours: an LZW coder makes codes of strings
// hundreds of pixels long, running on from one row into the next.
QImage bands(int w, int h)
{
    // Bands are 50 pixels wide and 10 rows high, and the index moves by one from each to the next:
    // x 120, y 25 gives (2 + 2) % 4 = 0. The ten rows within a band are equal.
    QImage img(w, h, QImage::Format_Indexed8);
    img.setColorTable(someColours(4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint((x / 50 + y / 10) % 4));
    return img;
}

// ---- ImageMagick, for the layouts Qt does not write ----

struct Made {
    // The finished file, left empty whenever problem is set. A consumer therefore checks problem
    // before it looks into the bytes.
    QByteArray file;
    QString problem;  // "skip: ..." when the tool is missing, else why making it failed
};

// Pipes the picture as PNG through convert and takes the new file from its standard output, so no
// temporary files are needed. `output` names the format and ends in a dash for standard output, as
// in BMP3:-. Failures come back in Made::problem, because the rows are built before any test runs
// that could report them.
Made magick(const QImage& source, const QStringList& options, const QString& output)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        return {{}, QStringLiteral("skip: ImageMagick's convert is not installed")};
    QProcess p;
    p.start(convert, QStringList{QStringLiteral("png:-")} + options + QStringList{output});
    p.write(qtSaved(source, "png"));
    // Marks the end of the input. convert reads standard input up to its end, so with the channel
    // left open it could wait for more until the timeout.
    p.closeWriteChannel();
    // A process that could not start, ran for over a minute, crashed or returned an error counts
    // as failed, and its error output goes into the message. Output that arrives during the wait
    // is buffered by QProcess and read afterwards.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {{},
                QStringLiteral("convert %1 failed: %2")
                    .arg(options.join(' '), QString::fromLocal8Bit(p.readAllStandardError()))};
    return {p.readAllStandardOutput(), {}};
}

// ---- bitmap surgery ----

struct BmpLayout {
    // The header's fields as stored, unchecked: height is negative for a top-down bitmap,
    // compression is the raw code, and offset counts from the start of the file to the first row.
    int header, width, height, bpp, compression, offset;
};

// Reads the fields straight from the bytes, independently of the decoder under test. The info
// header starts at byte 14 with its own size. In a 12-byte header, width and height are 16-bit
// fields and there is no compression field; the longer headers share the layout of their first 40
// bytes.
BmpLayout bmpLayout(const QByteArray& b)
{
    const int header = int(le(b, 14, 4));
    // The height goes through qint16 so that a top-down OS/2 bitmap comes out negative: the bytes
    // f9 ff must mean -7, not 65529.
    if (header == 12)
        return {12, int(le(b, 18, 2)), int(qint16(le(b, 20, 2))), int(le(b, 24, 2)), 0, int(le(b, 10, 4))};
    return {header, int(le(b, 18, 4)), int(le(b, 22, 4)), int(le(b, 28, 2)), int(le(b, 30, 4)), int(le(b, 10, 4))};
}

// Each string is compared whole with those listed in crossCheck_data, so a change of wording here
// must be made there too.
QStringList bmpFeatures(const QByteArray& b)
{
    const BmpLayout l = bmpLayout(b);
    QStringList f{QStringLiteral("header %1").arg(l.header), QStringLiteral("%1 bpp").arg(l.bpp),
                  QStringLiteral("compression %1").arg(l.compression)};
    if (l.height < 0)
        f << QStringLiteral("top-down");
    // Byte 46 is the count of palette entries used, which only headers of 40 bytes or more have.
    // Zero stands for a full palette and adds no string.
    if (l.header >= 40 && le(b, 46, 4) != 0)
        f << QStringLiteral("palette %1").arg(le(b, 46, 4));
    return f;
}

// The same picture stored top row first, as a negative height says.
QByteArray topDown(QByteArray b)
{
    // Takes an uncompressed bitmap with a positive height. Rows are padded to whole 32-bit words:
    // 13 pixels of 24 bits are 312 bits, which make 10 words or 40 bytes.
    const BmpLayout l = bmpLayout(b);
    const int stride = (l.width * l.bpp + 31) / 32 * 4;
    // A copy of all rows, since b is overwritten from the top: halfway through, the rows still to
    // be moved would already have been replaced. Each replacement is as long as what it replaces,
    // so no offset shifts.
    const QByteArray rows = b.mid(l.offset, qsizetype(stride) * l.height);
    for (int y = 0; y < l.height; ++y)
        b.replace(l.offset + y * stride, stride, rows.mid(qsizetype(l.height - 1 - y) * stride, stride));
    // The height field is two bytes wide at 20 in the 12-byte header and four bytes wide at 22 in
    // the others. Writing the wrong width would spill into the field that follows.
    if (l.header == 12)
        putLe(b, 20, quint32(-l.height), 2);
    else
        putLe(b, 22, quint32(-l.height), 4);
    return b;
}

// An OS/2 1.x bitmap of a 40-byte-header one: a 12-byte header and a palette
// of three-byte entries, always 2^bpp of them.
QByteArray toOs2(const QByteArray& b)
{
    // Expects the palette at byte 54, right after a 40-byte header. The rows are carried over
    // unchanged, because both kinds pad rows to four bytes.
    const BmpLayout l = bmpLayout(b);
    QByteArray palette;
    if (l.bpp <= 8) {
        // A count of 0 in the source means the full 2^bpp entries. With 3 colours at 4 bits,
        // entries 0 to 2 lose their fourth byte and 13 black ones follow, which makes 48 bytes of
        // palette.
        const int used = le(b, 46, 4) ? int(le(b, 46, 4)) : 1 << l.bpp;
        for (int i = 0; i < 1 << l.bpp; ++i)
            palette += i < used ? b.mid(54 + 4 * i, 3) : QByteArray(3, '\0');
    }
    const QByteArray rows = b.mid(l.offset);
    // The file header's 14 bytes and the info header's 12 make 26. With a 4-bit palette the rows
    // then start at 26 + 48 = 74.
    const int offset = 26 + int(palette.size());
    return "BM" + le32(quint32(offset + rows.size())) + le32(0) + le32(quint32(offset)) + le32(12) + le16(l.width)
        + le16(l.height) + le16(1) + le16(l.bpp) + palette + rows;
}

// Changes the field at byte 30 and nothing else, so the rows keep their old layout. It needs a
// header of at least 40 bytes: in a 12-byte one that place belongs to the palette or the rows.
QByteArray withCompression(QByteArray b, quint32 compression)
{
    putLe(b, 30, compression, 4);
    return b;
}

// A bitmap made field by field, for layouts no tool writes. `extra` follows
// the 40 bytes every info header starts with: inside a longer header (its
// masks), else after it (the masks of a 40-byte one, a palette).
QByteArray rawBmp(int w, int h, int bpp, quint32 compression, const QByteArray& extra, const QByteArray& rows,
                  int header = 40)
{
    // The count of palette entries is left at 0, which means a full palette for depths up to 8.
    // The size of the rows is taken from what is passed, so a test may hand over too few or too
    // many.
    QByteArray info = le32(quint32(header)) + le32(quint32(w)) + le32(quint32(h)) + le16(1) + le16(bpp)
        + le32(compression) + le32(quint32(rows.size())) + le32(2835) + le32(2835) + le32(0) + le32(0) + extra;
    // A longer header is filled up with zeros. Four masks bring the 40 bytes to 56, and a 108-byte
    // header gets 52 more; with no `extra` at all, the masks themselves read as zero.
    if (info.size() < header)
        info.resize(header, '\0');
    // Whatever follows a 40-byte header counts towards the offset: with three masks, the rows
    // start at 14 + 40 + 12 = 66.
    const int offset = 14 + int(info.size());
    return "BM" + le32(quint32(offset + rows.size())) + le32(0) + le32(quint32(offset)) + info + rows;
}

// The masks go in the order red, green, blue and, if given, alpha. Three make 12 bytes and four
// make 16.
QByteArray maskBytes(std::initializer_list<quint32> m)
{
    QByteArray b;
    for (const quint32 v : m)
        b += le32(v);
    return b;
}

// ---- GIF by hand ----

using testsupport::lzw;

// Cuts the data into blocks of at most 255 bytes, each led by its length: 600 bytes become blocks
// of 255, 255 and 90. No empty block arises when the length is a multiple of 255, which matters
// because an empty block ends the data.
QByteArray subBlocks(const QByteArray& data)
{
    QByteArray out;
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out.append(char(block.size())).append(block);
    }
    // The block of length zero that ends the data. Empty input comes out as this byte alone.
    return out.append('\0');
}

// Codes packed at the widths a decoder reads them, for hand-written streams.
QByteArray packCodes(int minSize, std::initializer_list<int> codes)
{
    // Follows the decoder's table without building it: roots 0 to clear - 1, then the clear code,
    // then end of information, with the first free entry at clear + 2. For a minSize of 2, clear
    // is 4, the end is 5, next starts at 6 and codes are 3 bits wide.
    const int clear = 1 << minSize;
    QByteArray out;
    quint32 bits = 0;
    int nbits = 0, width = minSize + 1, next = clear + 2;
    bool first = true;
    for (const int c : codes) {
        // Codes go in from the lowest bit up. At most 7 bits wait from before and a code has at
        // most 12, so the 32-bit store cannot overflow.
        bits |= quint32(c) << nbits;
        nbits += width;
        while (nbits >= 8) {
            out.append(char(bits & 0xff));
            bits >>= 8;
            nbits -= 8;
        }
        if (c == clear) {
            width = minSize + 1;
            next = clear + 2;
            first = true;
        } else if (first) {
            // The first code after a clear, or at the start, has no string before it to extend and
            // so adds no table entry. Counting it would widen the codes one step too early.
            first = false;
        } else if (next < 4096 && ++next == (1 << width) && width < 12) {
            // The width grows after the code that fills the current range. With codes 4, 0, 1, 2
            // at minSize 2, next goes 6, 7, 8; on reaching 8 the codes after the 2 become 4 bits
            // wide. It stops at 12 bits, and a table of 4096 entries takes no more.
            ++width;
        }
    }
    // The last bits are padded with zeros to a whole byte.
    if (nbits > 0)
        out.append(char(bits & 0xff));
    return out;
}

// `bits` is the size field as the GIF stores it, one less than the number of index bits: 1 gives 4
// entries and 12 bytes, 7 gives 256 entries. Colours missing from the list become black, and those
// beyond the table are left out.
QByteArray colourTable(const QList<QRgb>& colours, int bits)
{
    QByteArray t;
    for (int i = 0; i < 2 << bits; ++i) {
        const QRgb c = i < colours.size() ? colours[i] : 0;
        t.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
    return t;
}

// Describes a GIF for gif() to build. The defaults give a plain frame the size of its picture with
// a global table of 256 entries, so a row sets only what it is about.
struct GifParts {
    QByteArray signature = "GIF89a";
    // Left unset, the screen is as large as the picture.
    QSize screen;
    // Only the top left corner is used. The frame's width and height come from the picture, so
    // that the descriptor and the pixel data agree.
    QRect frame;
    QList<QRgb> colours;
    // The size field of whichever tables are written, global or local. It sets the number of
    // entries, not how the pixels are coded.
    int tableBits = 7;
    bool local = false;
    QList<QRgb> decoyGlobal;  // a global table the local one must win over
    int transparent = -1;
    bool interlaced = false;
    // Raw bytes put between the graphic control block and the frame, each extension complete with
    // its introducer and terminator.
    QByteArray extensions;
    // The LZW code size. Each index in the picture must be below 2 to this power, whatever the
    // size of the colour table.
    int minSize = 8;
    // Passed on to lzw. Rows that set it to false expect the codes to run on after the table is
    // full, with no clear code.
    bool clearWhenFull = true;
};

QByteArray gif(const GifParts& g, const QImage& indexes)
{
    std::vector<quint8> pixels;
    const int h = indexes.height();
    std::vector<int> order;
    if (g.interlaced) {
        // The four passes of an interlaced GIF. For 7 rows the order is 0 4, 2 6, 1 3 5, with the
        // second pass adding row 4; each row comes exactly once.
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < h; y += step)
                order.push_back(y);
    } else {
        for (int y = 0; y < h; ++y)
            order.push_back(y);
    }
    // Reads one byte per pixel, so the picture must be Format_Indexed8. Only width bytes are
    // taken, which leaves out the padding of the scan line.
    for (const int y : order)
        pixels.insert(pixels.end(), indexes.constScanLine(y), indexes.constScanLine(y) + indexes.width());
    const QSize screen = g.screen.isValid() ? g.screen : indexes.size();
    const QPoint at = g.frame.isValid() ? g.frame.topLeft() : QPoint();
    QByteArray out = g.signature + le16(screen.width()) + le16(screen.height());
    // A flag byte of zero says that no global table follows. The length is passed because
    // QByteArray would otherwise stop at the first zero byte.
    if (g.local && g.decoyGlobal.isEmpty())
        out += QByteArray("\0\0\0", 3);
    else
        out += char(0x80 | g.tableBits) + QByteArray("\0\0", 2)
            + colourTable(g.local ? g.decoyGlobal : g.colours, g.tableBits);
    // A graphic control extension of eight bytes: the flag for transparency, a delay of zero, the
    // index and the terminator. It has to come before the frame it applies to.
    if (g.transparent >= 0)
        out += QByteArray("\x21\xf9\x04\x01\0\0", 6) + char(g.transparent) + '\0';
    out += g.extensions;
    out += ',' + le16(at.x()) + le16(at.y()) + le16(indexes.width()) + le16(indexes.height());
    // Bit 0x40 marks interlacing, and bit 0x80 a local table whose size field sits in the low
    // bits. For a frame with no local table those bits stay zero.
    out += char((g.interlaced ? 0x40 : 0) | (g.local ? 0x80 | g.tableBits : 0));
    if (g.local)
        out += colourTable(g.colours, g.tableBits);
    return out + char(g.minSize) + subBlocks(lzw(pixels, g.minSize, g.clearWhenFull)) + ';';
}

// What a GIF fixture really contains, so that a row cannot quietly stop
// testing what its name says; the code stream is walked with the table's
// growth tracked, no strings built.
QStringList gifFeatures(const QByteArray& b)
{
    QStringList f;
    int at = 6;
    // Returns -1 at the end of the data, which is neither an extension tag nor a positive length,
    // so each loop below ends on a short file.
    const auto byte = [&]() -> int { return at < b.size() ? quint8(b[at++]) : -1; };
    const int sw = int(le(b, 6, 2)), sh = int(le(b, 8, 2)), flags = quint8(b[10]);
    f << QStringLiteral("screen %1x%2").arg(sw).arg(sh);
    // The signature takes 6 bytes and the screen descriptor 7. A table flagged as 0x81 then has 3
    // << 2 = 12 bytes to skip.
    at = 13;
    if (flags & 0x80)
        at += 3 << ((flags & 7) + 1);
    // Consumes the tag of each block and stops at the first that is not an extension, which for
    // these fixtures is the comma before the frame.
    for (int tag = byte(); tag == 0x21; tag = byte()) {
        const int label = byte();
        // Looks at the block's length and flags without moving on. The loop over sub-blocks below
        // still has to find the length byte at `at`.
        if (label == 0xf9 && at + 4 < b.size() && quint8(b[at]) >= 4 && (quint8(b[at + 1]) & 1))
            f << QStringLiteral("transparent");
        if (label == 0xfe)
            f << QStringLiteral("comment");
        if (label == 0xff)
            f << QStringLiteral("application");
        for (int n = byte(); n > 0; n = byte())
            at += n;
    }
    // The comma has been read by now, so x starts right here, and the flags are the ninth byte of
    // the descriptor.
    const int x = int(le(b, at, 2)), y = int(le(b, at + 2, 2)), w = int(le(b, at + 4, 2)), h = int(le(b, at + 6, 2));
    const int frameFlags = quint8(b[at + 8]);
    at += 9;
    f << QStringLiteral("frame %1x%2+%3+%4").arg(w).arg(h).arg(x).arg(y);
    if (frameFlags & 0x40)
        f << QStringLiteral("interlaced");
    if (frameFlags & 0x80) {
        f << QStringLiteral("local table");
        at += 3 << ((frameFlags & 7) + 1);
    }
    const int minSize = byte();
    f << QStringLiteral("code size %1").arg(minSize);
    // The sub-blocks are joined before any code is read, since a code may begin in one and end in
    // the next.
    QByteArray data;
    for (int n = byte(); n > 0; n = byte()) {
        data += b.mid(at, n);
        at += n;
    }
    const int clear = 1 << minSize;
    // Tracks width and next as packCodes does. One step off would misread every later code, and
    // the features reported would be meaningless.
    int width = minSize + 1, next = clear + 2, bitAt = 0;
    bool first = true, full = false;
    int clearsAtFull = 0, codesAtFull = 0;
    while (bitAt + width <= data.size() * 8) {
        int c = 0;
        for (int i = 0; i < width; ++i, ++bitAt)
            c |= (quint8(data[bitAt / 8]) >> (bitAt % 8) & 1) << i;
        if (c == clear) {
            // Adds one only when a clear code arrives with all 4096 entries taken; a clear at the
            // start or in a half-filled table is not counted.
            clearsAtFull += next == 4096;
            width = minSize + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (c == clear + 1)
            break;
        if (first) {
            first = false;
        } else if (next < 4096) {
            if (++next == (1 << width) && width < 12)
                ++width;
            // Stays set once the table has been full, even if a later clear empties it again.
            full = full || next == 4096;
        } else {
            // The table takes no more entries, so codes from here on are still read at 12 bits and
            // only use what is there.
            ++codesAtFull;
        }
    }
    if (full)
        f << QStringLiteral("table full");
    if (clearsAtFull)
        f << QStringLiteral("clear at full table");
    if (codesAtFull)
        f << QStringLiteral("codes at full table");
    return f;
}

// A 4 x 2 GIF of code size 2 written code by code, and its pieces, from
// which the bad inputs differ by one fault each.
struct TinyGif {
    // Members are initialised in the order they are declared and the later ones are built from the
    // earlier, so colours must stay first and file last.
    QList<QRgb> colours = someColours(4);
    // 25 bytes: signature 6, screen 7, and a global table of 4 entries. The truncated inputs in
    // badInput_data count on these lengths.
    QByteArray head = "GIF89a" + le16(4) + le16(2) + char(0x81) + QByteArray(2, '\0') + colourTable(colours, 1);
    // Ten bytes: the comma, then x at 1, y at 3, width at 5, height at 7 and the flags at 9.
    // badInput_data patches the fields by these offsets.
    QByteArray frame = ',' + le16(0) + le16(0) + le16(4) + le16(2) + '\0';
    // Clear, eight roots, end of information.
    QByteArray pixels = subBlocks(packCodes(2, {4, 0, 1, 2, 3, 3, 2, 1, 0, 5}));
    QByteArray file = head + frame + '\2' + pixels + ';';
};

}

// Qt Test runs each slot once for every row its _data partner adds. The decoders are held against
// Qt or a known truth at full size, against averages and bounds worked out here when reduced, and
// must throw DecodeError on damaged files. Fixtures are built in memory, so the tests need no
// files on disk.
class TestDecode : public QObject {
    Q_OBJECT

private slots:
    void crossCheck_data();
    void crossCheck();
    void fieldScaling_data();
    void fieldScaling();
    void halfSize_data();
    void halfSize();
    void unevenTarget_data();
    void unevenTarget();
    void wideBlock_data();
    void wideBlock();
    void handMadeGif();
    void badInput_data();
    void badInput();
    void truncated_data();
    void truncated();
};

void TestDecode::crossCheck_data()
{
    // The columns must keep the order in which the row helper below streams its values, since
    // QTest matches them by position and checks their types.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("problem");
    // What the file must really contain, as bmpFeatures or gifFeatures words it. It guards against
    // a writer that silently chooses another layout.
    QTest::addColumn<QStringList>("features");
    // Bits of each field narrower than 8 (r, g, b, a; 0 for none): Qt shifts
    // such a field's value up, so 31 of 5 bits becomes 248, where we scale it
    // to 255. The comparison undoes Qt's shift and applies our scaling.
    QTest::addColumn<QList<int>>("fieldBits");
    // Where the GIF frame covers the screen (null: all of it). Qt fills the
    // rest with the background colour, we leave it transparent.
    QTest::addColumn<QRect>("frame");
    // What the picture is, for the few fixtures Qt reads wrong or not at all.
    QTest::addColumn<QImage>("truth");

    const auto row = [](const char* name, const Made& m, const QStringList& features, QList<int> bits = {},
                        QRect frame = {}, const QImage& truth = {}) {
        QTest::newRow(name) << m.file << m.problem << features << bits << frame << truth;
    };
    const auto qt = [](const QImage& img) { return Made{qtSaved(img, "bmp"), {}}; };
    const QStringList bmp3 = {QStringLiteral("header 40")};
    const QStringList v5 = {QStringLiteral("header 124")};
    using L = QStringList;

    // Qt writes 1, 4 (an 8-bit table of up to 16 colours), 8 and 24 bits; never 16 or 32.
    row("qt 1-bit", qt(mono(13, 7)), L{"1 bpp", "palette 2"});
    // 33 bits take two 32-bit words, so the second word of each row holds one pixel and 31 bits of
    // padding that must not appear in the picture.
    row("qt 1-bit, 33 wide: bits past the last pixel", qt(mono(33, 5)), L{"1 bpp"});
    row("qt 4-bit, 3 of 16 palette entries", qt(indexed(13, 7, someColours(3))), L{"4 bpp", "palette 3"});
    row("qt 8-bit, 200 of 256 palette entries", qt(indexed(17, 9, someColours(200))), L{"8 bpp", "palette 200"});
    row("qt 8-bit greyscale", qt(gradient(13, 7).convertToFormat(QImage::Format_Grayscale8)), L{"8 bpp"});
    row("qt 24-bit, 13 wide: row padding", qt(gradient(13, 7)), L{"24 bpp", "compression 0"});
    row("qt 24-bit, 1000x400: rows span two reads", qt(gradient(1000, 400)), L{"24 bpp"});
    row("qt 24-bit 1x1", qt(gradient(1, 1)), L{"24 bpp"});
    row("qt 24-bit 3x1000", qt(gradient(3, 1000)), L{"24 bpp"});
    row("qt 24-bit 1000x3", qt(gradient(1000, 3)), L{"24 bpp"});

    // Keeps the picture indexed and its rows uncompressed, so that the depth follows from the
    // number of colours.
    const QStringList palette = {"-type", "palette", "-compress", "none"};
    row("im 1-bit", magick(mono(13, 7), palette, "BMP3:-"), bmp3 + L{"1 bpp"});
    row("im 4-bit, 5 colours", magick(indexed(13, 7, someColours(5)), palette, "BMP3:-"), bmp3 + L{"4 bpp"});
    row("im 8-bit, 200 colours", magick(indexed(17, 9, someColours(200)), palette, "BMP3:-"),
        bmp3 + L{"8 bpp", "compression 0"});
    row("im 4-bit, V5 header", magick(indexed(13, 7, someColours(5)), palette, "BMP:-"),
        v5 + L{"4 bpp", "compression 0"});
    row("im 24-bit, V5 header with unused masks", magick(gradient(13, 7), {"-define", "bmp:subtype=RGB888"}, "BMP:-"),
        v5 + L{"24 bpp", "compression 0"});
    {
        // ImageMagick marks its 3.x 16-bit bitmaps as bit fields but writes no
        // masks (the rows start right after the header); cleared, the flag
        // leaves the plain 5-5-5 layout its rows are in.
        Made m = magick(gradient(13, 7), {"-define", "bmp:subtype=RGB555"}, "BMP3:-");
        // An offset of 54 is 14 + 40, so nothing lies between header and rows. If masks were
        // written after all, the file is left alone and the feature check for compression 0
        // reports it.
        if (m.problem.isEmpty() && bmpLayout(m.file).offset == 54)
            m.file = withCompression(m.file, 0);
        row("im 16-bit 5-5-5, no bit fields", m, bmp3 + L{"16 bpp", "compression 0"}, {5, 5, 5, 0});
    }
    row("im 16-bit 5-5-5 bit fields", magick(gradient(13, 7), {"-define", "bmp:subtype=RGB555"}, "BMP:-"),
        v5 + L{"16 bpp", "compression 3"}, {5, 5, 5, 0});
    row("im 16-bit 5-6-5 bit fields", magick(gradient(32, 9), {"-define", "bmp:subtype=RGB565"}, "BMP:-"),
        v5 + L{"16 bpp", "compression 3"}, {5, 6, 5, 0});
    row("im 16-bit 4-4-4-4 ARGB bit fields", magick(translucent(13, 7), {"-define", "bmp:subtype=ARGB4444"}, "BMP:-"),
        v5 + L{"16 bpp", "compression 3"}, {4, 4, 4, 4});
    row("im 16-bit 1-5-5-5 ARGB bit fields", magick(translucent(13, 7), {"-define", "bmp:subtype=ARGB1555"}, "BMP:-"),
        v5 + L{"16 bpp", "compression 3"}, {5, 5, 5, 1});
    row("im 32-bit ARGB bit fields", magick(translucent(13, 7), {}, "BMP:-"), v5 + L{"32 bpp", "compression 3"});
    // Both readers ignore the fourth byte of a 32-bit bitmap without bit fields.
    row("im 32-bit, alpha byte without bit fields",
        magick(translucent(13, 7), {"-define", "bmp3:alpha=true"}, "BMP3:-"), bmp3 + L{"32 bpp", "compression 0"});
    row("im OS/2 1-bit", magick(mono(13, 7), palette, "BMP2:-"), L{"header 12", "1 bpp"});
    row("im OS/2 4-bit", magick(indexed(13, 7, someColours(5)), palette, "BMP2:-"), L{"header 12", "4 bpp"});
    row("im OS/2 24-bit", magick(gradient(13, 7), {}, "BMP2:-"), L{"header 12", "24 bpp"});

    row("top-down 1-bit", {topDown(qtSaved(mono(13, 7), "bmp")), {}}, L{"1 bpp", "top-down"});
    row("top-down 4-bit", {topDown(qtSaved(indexed(13, 7, someColours(3)), "bmp")), {}}, L{"4 bpp", "top-down"});
    row("top-down 8-bit", {topDown(qtSaved(indexed(17, 9, someColours(200)), "bmp")), {}}, L{"8 bpp", "top-down"});
    row("top-down 24-bit, rows span two reads", {topDown(qtSaved(gradient(1000, 400), "bmp")), {}},
        L{"24 bpp", "top-down"});
    {
        // topDown reads header fields and needs a real file. When convert is missing or failed,
        // the file is empty, so it is left as it is and the problem goes on to the row.
        Made m = magick(gradient(32, 9), {"-define", "bmp:subtype=RGB565"}, "BMP:-");
        m.file = m.problem.isEmpty() ? topDown(m.file) : m.file;
        row("top-down 16-bit 5-6-5 bit fields", m, L{"16 bpp", "compression 3", "top-down"}, {5, 6, 5, 0});
        m = magick(translucent(13, 7), {}, "BMP:-");
        m.file = m.problem.isEmpty() ? topDown(m.file) : m.file;
        row("top-down 32-bit ARGB bit fields", m, L{"32 bpp", "compression 3", "top-down"});
    }
    row("OS/2 1-bit by hand", {toOs2(qtSaved(mono(13, 7), "bmp")), {}}, L{"header 12", "1 bpp"});
    row("OS/2 4-bit by hand, 3 colours used", {toOs2(qtSaved(indexed(13, 7, someColours(3)), "bmp")), {}},
        L{"header 12", "4 bpp"});
    row("OS/2 8-bit by hand", {toOs2(qtSaved(indexed(17, 9, someColours(200)), "bmp")), {}}, L{"header 12", "8 bpp"});
    row("OS/2 24-bit by hand", {toOs2(qtSaved(gradient(13, 7), "bmp")), {}}, L{"header 12", "24 bpp"});

    // ---- GIF ----
    const auto writer = [](const QImage& img, testsupport::GifOptions o = {}) {
        return Made{testsupport::gifBytes(img, o), {}};
    };
    row("gifwriter 13x7", writer(coarseGradient(13, 7)), L{"code size 8"});
    // Heights around the steps of the interlace passes: with 1 row only the first pass has any, 5
    // is the least that puts a row in the second, and 9 the least that gives the first pass two.
    for (const int h : {1, 2, 3, 4, 5, 8, 9, 17, 33}) {
        const QByteArray name = "gifwriter interlaced, " + QByteArray::number(h) + " rows";
        // Qt 6.4 misplaces rows of interlaced frames 3 or 4 rows high (row 1
        // of 3 shows row 0); ImageMagick's reader agrees with ours.
        const QImage truth
            = h == 3 || h == 4 ? coarseGradient(5, h).convertToFormat(QImage::Format_ARGB32_Premultiplied) : QImage();
        row(name.constData(), writer(coarseGradient(5, h), {true, -1}), L{"interlaced"}, {}, {}, truth);
    }
    row("gifwriter transparent index", writer(indexed(13, 7, someColours(5)), {false, 2}), L{"transparent"});
    row("gifwriter flat bands: strings of hundreds of pixels, across rows", writer(bands(301, 60)),
        L{"frame 301x60+0+0"});
    row("gifwriter flat bands, interlaced", writer(bands(301, 60), {true, -1}), L{"interlaced"});
    row("gifwriter flat bands, a transparent index", writer(bands(301, 60), {false, 1}), L{"transparent"});
    row("gifwriter noise: table full, then a clear code", writer(noise(200, 200, 256)),
        L{"table full", "clear at full table"});
    GifParts parts;
    parts.colours = noise(1, 1, 256).colorTable();
    parts.clearWhenFull = false;
    row("noise: table full, no clear code after", {gif(parts, noise(200, 200, 256)), {}},
        L{"table full", "codes at full table"});
    // Starts over from the defaults, so that no setting of the row before leaks into this one.
    parts = {};
    // Five colours need a table of 8 entries, hence tableBits 2, while the noise uses only indexes
    // 0 to 3 and so fits code size 2. The size of the table and the code size are thus set apart.
    parts.colours = someColours(5);
    parts.tableBits = 2;
    parts.minSize = 2;
    parts.clearWhenFull = false;
    row("4 colours, code size 2: table full, no clear code after", {gif(parts, noise(300, 300, 4)), {}},
        L{"code size 2", "table full", "codes at full table"});
    parts = {};
    parts.colours = someColours(5);
    parts.local = true;
    row("local colour table, no global one", {gif(parts, indexed(13, 7, someColours(5))), {}}, L{"local table"});
    // All nearly black, unlike someColours, so pixels looked up in the wrong table cannot match.
    parts.decoyGlobal = {qRgb(1, 1, 1), qRgb(2, 2, 2), qRgb(3, 3, 3), qRgb(4, 4, 4), qRgb(5, 5, 5)};
    row("local colour table over a different global one", {gif(parts, indexed(13, 7, someColours(5))), {}},
        L{"local table"});
    parts = {};
    parts.colours = someColours(5);
    // The frame covers rows 11 to 17 of a screen with rows 0 to 14. Four of its seven rows are
    // visible, which gives the expected rectangle its height of 4.
    parts.screen = {20, 15};
    parts.frame = {5, 11, 13, 7};
    row("frame past the bottom of the screen", {gif(parts, indexed(13, 7, someColours(5))), {}},
        L{"screen 20x15", "frame 13x7+5+11"}, {}, QRect(5, 11, 13, 4));
    // Now columns 9 to 21 on a screen 20 wide: 11 of the 13 are visible, and rows 2 to 8 all fit.
    // The screen size is kept from the row above.
    parts.frame = {9, 2, 13, 7};
    parts.interlaced = true;
    row("interlaced frame past the right of the screen", {gif(parts, indexed(13, 7, someColours(5))), {}},
        L{"interlaced", "frame 13x7+9+2"}, {}, QRect(9, 2, 11, 7));
    parts = {};
    parts.signature = "GIF87a";
    parts.colours = someColours(5);
    row("GIF87a", {gif(parts, indexed(13, 7, someColours(5))), {}}, L{"code size 8"});
    parts.signature = "GIF89a";
    parts.extensions = QByteArray("\x21\xf9\0", 3) + QByteArray("\x21\xfe\x05hello\0", 9);
    // Qt refuses an extension whose first sub-block is its terminator; it is
    // an empty extension, and must not swallow the block after it.
    row("graphic control extension with no data, then a comment", {gif(parts, indexed(13, 7, someColours(5))), {}},
        L{"comment", "frame 13x7+0+0"}, {}, {},
        indexed(13, 7, someColours(5)).convertToFormat(QImage::Format_ARGB32_Premultiplied));

    const QStringList none;
    row("im interlaced", magick(coarseGradient(13, 37), {"-interlace", "GIF"}, "GIF:-"), L{"interlaced"});
    {
        // Clears every third of the 91 pixels, counted row by row, so the holes shift from one row
        // to the next.
        QImage holes = coarseGradient(13, 7).convertToFormat(QImage::Format_ARGB32);
        for (int i = 0; i < 13 * 7; i += 3)
            holes.setPixel(i % 13, i / 13, 0);
        row("im transparent", magick(holes, none, "GIF:-"), L{"transparent"});
    }
    row("im frame at +3+4 on a 20x15 screen", magick(coarseGradient(13, 7), {"-page", "20x15+3+4"}, "GIF:-"),
        L{"screen 20x15", "frame 13x7+3+4"}, {}, QRect(3, 4, 13, 7));
    row("im 1x1", magick(coarseGradient(1, 1), none, "GIF:-"), L{"frame 1x1+0+0"});
    row("im 3x1000", magick(coarseGradient(3, 1000), none, "GIF:-"), L{"frame 3x1000+0+0"});
    row("im 1000x3", magick(coarseGradient(1000, 3), none, "GIF:-"), L{"frame 1000x3+0+0"});
    row("im 2 colours", magick(mono(13, 7), none, "GIF:-"), L{"code size 2"});
    row("im 16 colours", magick(indexed(13, 7, someColours(16)), none, "GIF:-"), L{"code size 4"});
    row("im noise: table full", magick(noise(200, 200, 256), none, "GIF:-"), L{"table full"});
    row("im comment extension", magick(coarseGradient(13, 7), {"-set", "comment", "hi"}, "GIF:-"), L{"comment"});
    parts = {};
    parts.colours = someColours(5);
    // The lengths are given since the strings contain zero bytes: 3 + 11 + 5 = 19 for the
    // application block. The second string is in two parts because the a of abc is a hex digit and
    // would be taken into the escape before it.
    parts.extensions = QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\0\0\0", 19)
        + QByteArray("\x21\x01\x03"
                     "abc\0",
                     7);
    row("application and unknown extensions", {gif(parts, indexed(13, 7, someColours(5))), {}}, L{"application"});
}

void TestDecode::crossCheck()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, problem);
    QFETCH(QStringList, features);
    QFETCH(QList<int>, fieldBits);
    QFETCH(QRect, frame);
    QFETCH(QImage, truth);
    // A missing tool skips the row, while a tool that ran and failed makes it fail in the next
    // check. The order matters, as both are told through the same string.
    if (problem.startsWith(QLatin1String("skip: ")))
        QSKIP(qPrintable(problem.mid(6)));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const bool isGif = file.startsWith("GIF");
    const QStringList has = isGif ? gifFeatures(file) : bmpFeatures(file);
    // Checks the fixture before the decoder, so that a pass really covers the layout the row is
    // named after.
    for (const QString& f : features)
        QVERIFY2(has.contains(f), qPrintable("the fixture lacks " + f + "; it has " + has.join(", ")));

    QImage mine;
    try {
        mine = ours(file);
    } catch (const DecodeError& e) {
        QFAIL(e.why.c_str());
    }
    const QImage theirs = truth.isNull() ? qtRead(file, isGif ? "gif" : "bmp") : truth;
    QVERIFY2(!theirs.isNull(), "Qt cannot read the fixture");
    QCOMPARE(mine.size(), theirs.size());
    QCOMPARE(mine.format(), QImage::Format_ARGB32_Premultiplied);

    // Brought to the decoder's own format, so the comparison below needs no tolerance. For plain
    // fixtures this is already the expected picture.
    QImage expected = theirs.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!fieldBits.isEmpty()) {
        QCOMPARE(fieldBits.size(), qsizetype(4));
        // Undoing the shift needs the fields as they stand in the file, before premultiplying,
        // which loses low bits.
        const QImage plain = theirs.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                const QRgb q = plain.pixel(x, y);
                const int in[4] = {qRed(q), qGreen(q), qBlue(q), qAlpha(q)};
                int out[4];
                for (int c = 0; c < 4; ++c) {
                    const int n = fieldBits[c];
                    // A field that is missing or has 8 bits or more is left as Qt gives it;
                    // without an alpha field that is 255.
                    if (n == 0 || n >= 8) {
                        out[c] = in[c];
                        continue;
                    }
                    // Takes the shift back to the stored value. Qt's 248 in a 5-bit field is 31
                    // again, and 24 is 3.
                    const int v = in[c] >> (8 - n), max = (1 << n) - 1;
                    // The bits Qt shifted in must be zero. If Qt started to fill them, 255 would
                    // come back as 248 and the row would fail here with the reason, not later as a
                    // mismatch of pixels.
                    QVERIFY2(v << (8 - n) == in[c],
                             qPrintable(QStringLiteral("Qt no longer shifts %1-bit fields: %2 at %3,%4")
                                            .arg(n)
                                            .arg(in[c])
                                            .arg(x)
                                            .arg(y)));
                    // Rounded to the nearest by adding half of max: 31 of 31 gives 255, and 3 of
                    // 31 gives (765 + 15) / 31 = 25. With a single bit, 1 becomes 255.
                    out[c] = (v * 255 + max / 2) / max;
                }
                expected.setPixel(x, y, qPremultiply(qRgba(out[0], out[1], out[2], out[3])));
            }
        }
    }

    int mismatches = 0;
    QString firstMismatch;
    for (int y = 0; y < mine.height(); ++y) {
        for (int x = 0; x < mine.width(); ++x) {
            const bool covered = frame.isNull() || frame.contains(x, y);
            // Outside the frame the expected pixel is zero in all four channels, whatever
            // background Qt painted there.
            const QRgb want = covered ? expected.pixel(x, y) : 0u;
            // The count goes up only on a mismatch, and only the first one is described, so a
            // picture that is wrong all over still gives one short message.
            if (mine.pixel(x, y) != want && mismatches++ == 0)
                firstMismatch = QStringLiteral("at %1,%2 ours %3, expected %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(hex(mine.pixel(x, y)), hex(want));
        }
    }
    QVERIFY2(mismatches == 0,
             qPrintable(QStringLiteral("%1 pixels differ, first %2").arg(mismatches).arg(firstMismatch)));
}

// Fields are scaled to the full 0..255 range, rounded, whatever their width;
// here too where Qt has no say (fields wider than 8 bits, alpha of one bit).
void TestDecode::fieldScaling_data()
{
    QTest::addColumn<QList<quint32>>("masks");  // r, g, b, a
    QTest::addColumn<int>("bpp");
    QTest::addColumn<quint32>("pixel");
    QTest::addColumn<QRgb>("expected");  // premultiplied

    // All 15 colour bits are set and there is no alpha mask, so alpha is expected to be 255.
    QTest::newRow("5-5-5 white is white, not 248")
        << QList<quint32>{0x7c00, 0x3e0, 0x1f, 0} << 16 << 0x7fffu << 0xffffffffu;
    QTest::newRow("5-5-5 value 3 is 25") << QList<quint32>{0x7c00, 0x3e0, 0x1f, 0} << 16 << (3u << 10) << 0xff190000u;
    QTest::newRow("5-6-5 green 1 of 63 is 4")
        << QList<quint32>{0xf800, 0x7e0, 0x1f, 0} << 16 << (1u << 5) << 0xff000400u;
    QTest::newRow("1-bit alpha set is opaque")
        << QList<quint32>{0x7c00, 0x3e0, 0x1f, 0x8000} << 16 << 0xffffu << 0xffffffffu;
    // The colour bits say white, but with alpha 0 the premultiplied pixel is zero throughout.
    QTest::newRow("1-bit alpha clear is transparent")
        << QList<quint32>{0x7c00, 0x3e0, 0x1f, 0x8000} << 16 << 0x7fffu << 0u;
    // 512 * 255 / 1023 is 127.6 and rounds to 128, or 0x80. Dropping the two low bits of the field
    // would do for 1023 but not for the rounding tested in the next row.
    QTest::newRow("10-bit fields: 1023, 0, 512")
        << QList<quint32>{0x3ff00000, 0xffc00, 0x3ff, 0} << 32 << (1023u << 20 | 512u) << 0xffff0080u;
    // 2 * 255 / 1023 is 0.499 and 3 * 255 / 1023 is 0.748, one on each side of a half.
    QTest::newRow("10-bit fields: 2 rounds to 0, 3 to 1")
        << QList<quint32>{0x3ff00000, 0xffc00, 0x3ff, 0} << 32 << (2u << 20 | 3u << 10) << 0xff000100u;
    // Red lies across the two bytes: 0x7f of 8 bits. Green is 1 of 3, which is 85 or 0x55, blue 2
    // of 3, which is 170 or 0xaa, and alpha 15 of 15. Fields of 8, 2, 2 and 4 bits share one pixel
    // here.
    QTest::newRow("masks across byte boundaries")
        << QList<quint32>{0x0ff0, 0x000c, 0x0003, 0xf000} << 16 << 0xf7f6u << 0xff7f55aau;
    // Truncating would give 80800100.
    QTest::newRow("8-bit alpha 128 premultiplies with rounding")
        << QList<quint32>{0xff0000, 0xff00, 0xff, 0xff000000} << 32 << 0x80ff0301u << 0x80800201u;
}

void TestDecode::fieldScaling()
{
    QFETCH(QList<quint32>, masks);
    QFETCH(int, bpp);
    QFETCH(quint32, pixel);
    QFETCH(QRgb, expected);
    // Alpha needs the variant with four masks after a 40-byte header.
    QByteArray fields;
    for (int i = 0; i < (masks[3] ? 4 : 3); ++i)
        fields += le32(masks[i]);
    // One 16-bit pixel is padded to a row of four bytes, so le32 gives a whole row at both depths,
    // with the pixel in the low bytes.
    const QByteArray file = rawBmp(1, 1, bpp, masks[3] ? 6 : 3, fields, le32(pixel));
    QImage img;
    try {
        img = ours(file);
    } catch (const DecodeError& e) {
        QFAIL(e.why.c_str());
    }
    QCOMPARE(hex(img.pixel(0, 0)), hex(expected));
}

// Halving averages each 2 x 2 block exactly: the sum of its four
// premultiplied values, rounded.
void TestDecode::halfSize_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("source");  // premultiplied, as the decoder should see the file

    // Each 2 x 2 block holds two white and two black pixels, so every result is (510 + 2) / 4 =
    // 128. A scaler that picks a single pixel would give 0 or 255.
    QImage checker(16, 10, QImage::Format_RGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x)
            checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage checkerPre = checker.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("checkerboard, 24-bit bitmap") << qtSaved(checker, "bmp") << checkerPre;
    QTest::newRow("checkerboard, 1-bit bitmap")
        << qtSaved(checker.convertToFormat(QImage::Format_Mono), "bmp") << checkerPre;
    QTest::newRow("checkerboard, GIF") << testsupport::gifBytes(checker) << checkerPre;

    // Stripes of period 3 under blocks of 2 make the pairs 0 1, 2 0 and 1 2 in turn. Neighbouring
    // results differ, and a block cut one column off is noticed.
    QImage stripes(18, 12, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(200, 10, 0), qRgb(3, 250, 77), qRgb(90, 91, 255)};
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 18; ++x)
            stripes.setPixel(x, y, colours[x % 3]);
    QTest::newRow("vertical stripes of 3, 24-bit bitmap")
        << qtSaved(stripes, "bmp") << stripes.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage across = stripes.transformed(QTransform().rotate(90));
    QTest::newRow("horizontal stripes of 3, interlaced GIF")
        << testsupport::gifBytes(across, {true, -1}) << across.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    // Index 1 transparent: the average is premultiplied, so the colour of a
    // transparent pixel adds nothing.
    QImage holes(12, 8, QImage::Format_Indexed8);
    holes.setColorTable({qRgb(250, 100, 4), qRgb(0, 255, 0), qRgb(10, 20, 30)});
    QImage holesPre(12, 8, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 12; ++x) {
            // Every other pixel is transparent, and the rest alternate between entries 0 and 2 in
            // pairs of columns. A block thus holds two clear pixels and two of one colour: red 250
            // averages to (500 + 2) / 4 = 125 with alpha 128.
            const uint i = (x + y) % 2 ? 1 : uint(x / 2 % 2 * 2);
            holes.setPixel(x, y, i);
            holesPre.setPixel(x, y, i == 1 ? 0u : holes.color(int(i)));
        }
    }
    QTest::newRow("transparent checkerboard, GIF") << testsupport::gifBytes(holes, {false, 1}) << holesPre;

    QImage alpha = translucent(14, 6);
    // Puts opaque white next to translucent pixels in the top row, where averaging before
    // premultiplying would give another colour than averaging after it.
    for (int x = 0; x < 14; x += 2)
        alpha.setPixel(x, 0, qRgba(255, 255, 255, 255));
    QByteArray argb;
    // Bottom row first, as the positive height passed to rawBmp says. Rows of 32-bit pixels need
    // no padding.
    for (int y = alpha.height() - 1; y >= 0; --y)
        for (int x = 0; x < alpha.width(); ++x)
            argb += le32(alpha.pixel(x, y));
    QTest::newRow("translucent, 32-bit ARGB bit fields")
        << rawBmp(14, 6, 32, 3, maskBytes({0xff0000, 0xff00, 0xff, 0xff000000}), argb, 108)
        << alpha.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TestDecode::halfSize()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, source);
    // All the sources have even sides, so the halves are exact and no block is shared between two
    // results.
    const QSize half = source.size() / 2;
    QImage img;
    try {
        img = ours(file, half);
    } catch (const DecodeError& e) {
        QFAIL(e.why.c_str());
    }
    QCOMPARE(img.size(), half);
    for (int y = 0; y < half.height(); ++y) {
        for (int x = 0; x < half.width(); ++x) {
            int sum[4] = {};
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb p = source.pixel(2 * x + dx, 2 * y + dy);
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p);
                }
            }
            // Adding 2 before dividing by 4 rounds to the nearest, halves up: a sum of 510 gives
            // 128 and 509 gives 127.
            const QRgb want = qRgba((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4, (sum[3] + 2) / 4);
            if (img.pixel(x, y) != want)
                QFAIL(qPrintable(
                    QStringLiteral("at %1,%2: %3, expected %4").arg(x).arg(y).arg(hex(img.pixel(x, y)), hex(want))));
        }
    }
}

// A target that does not divide the source: each output pixel stays within
// the colours of the source block it stands for (at most one column or row
// more either way, whichever way the blocks are cut), on a picture whose
// blocks differ, so that a pixel taken from the wrong block shows.
void TestDecode::unevenTarget_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("source");
    QTest::addColumn<QSize>("target");

    const QImage smooth = gradient(37, 23);
    const QImage coarse = coarseGradient(37, 23);
    // 36 x 22 drops one row and one column, so nearly every result straddles two source pixels. 37
    // x 1 and 5 x 23 reduce one direction only, and 1 x 1 gathers the whole picture.
    for (const QSize t : {QSize(10, 7), QSize(36, 22), QSize(1, 1), QSize(37, 1), QSize(5, 23), QSize(17, 3)}) {
        const QByteArray size = QByteArray::number(t.width()) + "x" + QByteArray::number(t.height());
        QTest::newRow(("24-bit bitmap 37x23 to " + size).constData()) << qtSaved(smooth, "bmp") << smooth << t;
        QTest::newRow(("top-down 24-bit bitmap 37x23 to " + size).constData())
            << topDown(qtSaved(smooth, "bmp")) << smooth << t;
        QTest::newRow(("GIF 37x23 to " + size).constData()) << testsupport::gifBytes(coarse) << coarse << t;
        QTest::newRow(("interlaced GIF 37x23 to " + size).constData())
            << testsupport::gifBytes(coarse, {true, -1}) << coarse << t;
    }
    const QImage wide = gradient(1000, 5);
    QTest::newRow("24-bit bitmap 1000x5 to 7x2") << qtSaved(wide, "bmp") << wide << QSize(7, 2);
}

void TestDecode::unevenTarget()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, source);
    QFETCH(QSize, target);
    QImage img;
    try {
        img = ours(file, target);
    } catch (const DecodeError& e) {
        QFAIL(e.why.c_str());
    }
    QCOMPARE(img.size(), target);
    const int sw = source.width(), sh = source.height(), tw = target.width(), th = target.height();
    for (int ty = 0; ty < th; ++ty) {
        for (int tx = 0; tx < tw; ++tx) {
            // Start rounded down and end rounded up, so partly covered columns count as well. From
            // 37 columns to 10, pixel 3 spans 11.1 to 14.8, which gives x0 = 11 and x1 = 15, or
            // columns 11 to 14.
            const int x0 = tx * sw / tw, x1 = ((tx + 1) * sw + tw - 1) / tw;
            const int y0 = ty * sh / th, y1 = ((ty + 1) * sh + th - 1) / th;
            // An average with weights of any size cannot leave the range of its values, so these
            // bounds hold without knowing how the scaler weighs the edges.
            int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const QRgb p = source.pixel(x, y);
                    const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
                    for (int i = 0; i < 3; ++i)
                        lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
                }
            }
            const QRgb p = img.pixel(tx, ty);
            const int got[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int i = 0; i < 3; ++i) {
                if (got[i] < lo[i] || got[i] > hi[i])
                    QFAIL(qPrintable(
                        QStringLiteral("at %1,%2 channel %3 is %4, outside %5..%6 of columns %7..%8, rows %9..%10")
                            .arg(tx)
                            .arg(ty)
                            .arg(i)
                            .arg(got[i])
                            .arg(lo[i])
                            .arg(hi[i])
                            .arg(x0)
                            .arg(x1 - 1)
                            .arg(y0)
                            .arg(y1 - 1)));
            }
            // The sources are opaque. A lower alpha would mean that a result was divided by more
            // than the weight it gathered.
            QCOMPARE(qAlpha(p), 255);
        }
    }
}

// One output pixel over more than 2^32 / 255 source pixels of a row: the
// loader takes bitmaps up to 2^28 pixels, so a row can be that wide.
void TestDecode::wideBlock_data()
{
    QTest::addColumn<QByteArray>("file");
    // At 255 each, this many pixels add up to 4294967550, which is 254 more than 32 bits can count
    // to from zero without wrapping. A sum kept in 32 bits would end at 254 and turn white into
    // black.
    constexpr int wide = 16843010;  // just past 2^32 / 255
    // Both palette entries are white, so the value of the bits does not matter, only the width of
    // the sum. The rows are sized to whole 32-bit words.
    QTest::newRow("1-bit, palette row path")
        << rawBmp(wide, 1, 1, 0, le32(0xffffff).repeated(2), QByteArray((wide + 31) / 32 * 4, char(0xff)));
    QTest::newRow("24-bit, BGR row path") << rawBmp(wide, 1, 24, 0, {}, QByteArray((wide * 3 + 3) / 4 * 4, char(0xff)));
}

void TestDecode::wideBlock()
{
    QFETCH(QByteArray, file);
    QImage img;
    try {
        // With a single target pixel, the whole row goes into one sum.
        img = ours(file, {1, 1});
    } catch (const DecodeError& e) {
        QFAIL(e.why.c_str());
    }
    QCOMPARE(hex(img.pixel(0, 0)), hex(0xffffffffu));
}

// The stream the bad GIF inputs are made from is itself good.
void TestDecode::handMadeGif()
{
    const TinyGif t;
    QImage img;
    try {
        img = ours(t.file);
    } catch (const DecodeError& e) {
        QFAIL(e.why.c_str());
    }
    // The indexes the eight root codes in TinyGif spell, four to a row. A row of badInput then
    // fails because of its own fault, not because of the pieces it shares with the good file.
    const int index[2][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            QCOMPARE(hex(img.pixel(x, y)), hex(t.colours[index[y][x]]));
}

void TestDecode::badInput_data()
{
    QTest::addColumn<QByteArray>("file");

    // 5 pixels of 24 bits take 15 bytes, padded to 16, so the file is 54 + 48 = 102 bytes long.
    // The cuts below are counted from these sizes.
    const QByteArray good = qtSaved(gradient(5, 3), "bmp");
    const QByteArray pal8 = qtSaved(indexed(5, 3, someColours(200)), "bmp");
    // Takes the bytes by value and returns the changed copy, so the good files stay intact for the
    // next row and calls can be nested.
    const auto patched = [](QByteArray b, int at, quint32 v, int bytes) {
        putLe(b, at, v, bytes);
        return b;
    };
    const QByteArray row16 = QByteArray(4 * 2, '\x11');
    const QByteArray masks565 = maskBytes({0xf800, 0x7e0, 0x1f});

    QTest::newRow("bmp: empty") << QByteArray();
    QTest::newRow("bmp: only the magic") << QByteArray("BM");
    QTest::newRow("bmp: file header only") << good.left(14);
    QTest::newRow("bmp: info header cut at 30 bytes") << good.left(30);
    QTest::newRow("bmp: header size 0") << patched(good, 14, 0, 4);
    QTest::newRow("bmp: header size 20") << patched(good, 14, 20, 4);
    QTest::newRow("bmp: header size 200") << patched(good, 14, 200, 4);
    QTest::newRow("bmp: width 0") << patched(good, 18, 0, 4);
    QTest::newRow("bmp: width negative") << patched(good, 18, quint32(-5), 4);
    QTest::newRow("bmp: height 0") << patched(good, 22, 0, 4);
    // This height has no positive counterpart in 32 bits, so it cannot be handled by negating it
    // like other top-down heights.
    QTest::newRow("bmp: height INT32_MIN") << patched(good, 22, quint32(INT32_MIN), 4);
    QTest::newRow("bmp: huge width and height over a few bytes")
        << patched(patched(good, 18, 100000, 4), 22, 100000, 4);
    QTest::newRow("bmp: rows one byte short") << good.left(good.size() - 1);
    QTest::newRow("bmp: rows one row short") << good.left(good.size() - 16);
    // Leaves 100 bytes of palette, 25 of its 200 entries.
    QTest::newRow("bmp: palette cut short") << pal8.left(54 + 100);
    QTest::newRow("bmp: data offset inside the header") << patched(good, 10, 30, 4);
    // The rows would begin exactly at the end of the file, the first offset that leaves no byte
    // for them.
    QTest::newRow("bmp: data offset past the end") << patched(good, 10, quint32(good.size()), 4);
    // Added to the 48 bytes of rows in 32 bits, this offset would wrap round to 32 and seem to lie
    // inside the file.
    QTest::newRow("bmp: data offset near 4 GB") << patched(good, 10, 0xfffffff0u, 4);
    QTest::newRow("bmp: depth 0") << patched(good, 28, 0, 2);
    QTest::newRow("bmp: depth 2") << patched(pal8, 28, 2, 2);
    QTest::newRow("bmp: depth 7") << patched(pal8, 28, 7, 2);
    QTest::newRow("bmp: depth 64") << patched(good, 28, 64, 2);
    QTest::newRow("bmp: RLE8 at 4 bits") << patched(withCompression(pal8, 1), 28, 4, 2);
    QTest::newRow("bmp: RLE4 at 8 bits") << withCompression(pal8, 2);
    QTest::newRow("bmp: JPEG inside") << withCompression(good, 4);
    QTest::newRow("bmp: PNG inside") << withCompression(good, 5);
    QTest::newRow("bmp: compression 3 at 24 bits") << withCompression(good, 3);
    QTest::newRow("bmp: bit fields, all masks 0") << rawBmp(4, 1, 16, 3, QByteArray(12, '\0'), row16);
    QTest::newRow("bmp: bit fields, red mask 0") << rawBmp(4, 1, 16, 3, maskBytes({0, 0x7e0, 0x1f}), row16);
    QTest::newRow("bmp: bit fields, blue mask 0") << rawBmp(4, 1, 16, 3, maskBytes({0xf800, 0x7e0, 0}), row16);
    QTest::newRow("bmp: alpha bit fields, colour masks 0") << rawBmp(4, 1, 16, 6, maskBytes({0, 0, 0, 0xf000}), row16);
    QTest::newRow("bmp: V5 bit fields, masks 0") << rawBmp(4, 1, 32, 3, {}, QByteArray(16, '\x7f'), 124);
    // 54 bytes of headers and 6 more: the file ends in the middle of the second mask.
    QTest::newRow("bmp: bit fields, file ends in the masks") << rawBmp(4, 1, 16, 3, masks565, row16).left(60);
    // A full palette and a full row are there, so the only thing wrong is bit fields at a depth of
    // 8.
    QTest::newRow("bmp: bit fields at 8 bits")
        << rawBmp(4, 1, 8, 3, masks565 + QByteArray(1024, '\0'), QByteArray(4, '\0'));
    const QByteArray os2 = toOs2(good);
    QTest::newRow("bmp: OS/2 header cut short") << os2.left(22);
    QTest::newRow("bmp: OS/2 width 0") << patched(os2, 18, 0, 2);
    QTest::newRow("bmp: OS/2 height 0") << patched(os2, 20, 0, 2);
    QTest::newRow("bmp: OS/2 rows cut short") << os2.left(os2.size() - 2);

    // ---- GIF ----
    const TinyGif tiny;
    // Short names for the parts of tiny, which stays alive until all rows are added.
    const QByteArray &head = tiny.head, &frame = tiny.frame, &pixels = tiny.pixels, &ok = tiny.file;
    const QList<QRgb>& four = tiny.colours;

    QTest::newRow("gif: empty") << QByteArray();
    QTest::newRow("gif: signature only") << QByteArray("GIF89a");
    QTest::newRow("gif: screen cut short") << head.left(9);
    QTest::newRow("gif: screen width 0") << patched(ok, 6, 0, 2);
    QTest::newRow("gif: screen height 0") << patched(ok, 8, 0, 2);
    // The table starts at byte 13, so two of its 12 bytes remain.
    QTest::newRow("gif: global table cut short") << head.left(15);
    QTest::newRow("gif: no frame, trailer after the header") << head + ';';
    QTest::newRow("gif: no frame, extensions then trailer") << head + QByteArray("\x21\xfe\x02hi\0;", 7);
    QTest::newRow("gif: ends after an extension") << head + QByteArray("\x21\xf9\x04\x01\0\0\x02\0", 8);
    // The sub-block claims nine bytes and the file has two.
    QTest::newRow("gif: ends inside an extension") << head + QByteArray("\x21\xfe\x09hi", 5);
    QTest::newRow("gif: graphic control cut short") << head + QByteArray("\x21\xf9\x04\x01", 4);
    QTest::newRow("gif: unknown block") << head + '\x42' + frame + '\2' + pixels + ';';
    QTest::newRow("gif: frame descriptor cut short") << head + frame.left(6);
    QTest::newRow("gif: frame width 0") << head + patched(frame, 5, 0, 2) + '\2' + pixels + ';';
    QTest::newRow("gif: frame height 0") << head + patched(frame, 7, 0, 2) + '\2' + pixels + ';';
    // The flags 0x81 announce a local table of four entries, 12 bytes, of which 7 follow.
    QTest::newRow("gif: local table cut short") << head + patched(frame, 9, 0x81, 1) + colourTable(four, 1).left(7);
    QTest::newRow("gif: ends before the code size") << head + frame;
    // Values on both sides of the range 2 to 8 that a GIF may use. 255 also checks that the byte
    // is not taken as a negative number.
    for (const int size : {0, 1, 9, 12, 255})
        QTest::newRow(("gif: code size " + QByteArray::number(size)).constData())
            << head + frame + char(size) + pixels + ';';
    QTest::newRow("gif: no data blocks") << head + frame + '\2' + '\0' + ';';
    QTest::newRow("gif: data blocks end before the last pixel")
        << head + frame + '\2' + subBlocks(packCodes(2, {4, 0, 1, 2})) + ';';
    // Code 5 ends the data after three pixels. The five codes behind it would make up exactly the
    // eight pixels needed, so a decoder that ignored the end would accept the file.
    QTest::newRow("gif: end of information before the last pixel")
        << head + frame + '\2' + subBlocks(packCodes(2, {4, 0, 1, 2, 5, 3, 3, 3, 3, 3})) + ';';
    // Right after a clear there are only the roots 0 to 3, and no earlier string from which entry
    // 6 could be made.
    QTest::newRow("gif: first code after a clear is not a root")
        << head + frame + '\2' + subBlocks(packCodes(2, {4, 6, 1, 2, 3, 3, 2, 1, 0, 5})) + ';';
    QTest::newRow("gif: first code without a clear is not a root")
        << head + frame + '\2' + subBlocks(packCodes(2, {7, 1, 2, 3, 3, 2, 1, 0, 5})) + ';';
    // After clear and 0 the next free entry is 6: 7 is past it.
    QTest::newRow("gif: code past the next free entry")
        << head + frame + '\2' + subBlocks(packCodes(2, {4, 0, 7, 1, 2, 3, 5})) + ';';
    // Each code resets the table and none makes a pixel, so the data runs out with the picture
    // still empty.
    QTest::newRow("gif: only clear codes")
        << head + frame + '\2' + subBlocks(packCodes(2, {4, 4, 4, 4, 4, 4, 4, 4})) + ';';
    QTest::newRow("gif: data sub-block cut short") << head + frame + '\2' + pixels.left(3);
    QTest::newRow("gif: no terminator after the data") << head + frame + '\2' + pixels.left(pixels.size() - 1);
    // The frame claims about four thousand million pixels while the codes spell eight.
    QTest::newRow("gif: huge frame over a few bytes")
        << head + patched(patched(frame, 5, 65535, 2), 7, 65535, 2) + '\2' + pixels + ';';
}

void TestDecode::badInput()
{
    QFETCH(QByteArray, file);
    // Passes only for a DecodeError: no exception, or one of another type, fails the row. Going
    // through decodeSmall keeps the pictures with huge claimed sizes from needing a target of that
    // size.
    QVERIFY_THROWS_EXCEPTION(DecodeError, decodeSmall(file));
}

// Cut anywhere before its last byte (a GIF's trailer, which nothing needs),
// a picture must be refused, never decoded from bytes past the end.
void TestDecode::truncated_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("keep");  // bytes at the end that may be missing

    QTest::newRow("1-bit bitmap") << qtSaved(mono(13, 7), "bmp") << 0;
    QTest::newRow("4-bit bitmap, short palette") << qtSaved(indexed(13, 7, someColours(3)), "bmp") << 0;
    QTest::newRow("8-bit bitmap") << qtSaved(indexed(13, 7, someColours(200)), "bmp") << 0;
    QTest::newRow("24-bit bitmap") << qtSaved(gradient(13, 7), "bmp") << 0;
    QTest::newRow("top-down 24-bit bitmap") << topDown(qtSaved(gradient(13, 7), "bmp")) << 0;
    QTest::newRow("OS/2 8-bit bitmap") << toOs2(qtSaved(indexed(13, 7, someColours(200)), "bmp")) << 0;
    // Rows of 5 pixels are 10 bytes padded to 12 at 16 bits, and 20 bytes with no padding at 32
    // bits in the row after this one.
    QTest::newRow("16-bit bit fields bitmap")
        << rawBmp(5, 3, 16, 3, maskBytes({0xf800, 0x7e0, 0x1f}), QByteArray(3 * 12, '\x5a')) << 0;
    QTest::newRow("32-bit V5 ARGB bitmap")
        << rawBmp(5, 3, 32, 3, maskBytes({0xff0000, 0xff00, 0xff, 0xff000000}), QByteArray(3 * 20, '\x5a'), 124) << 0;
    QTest::newRow("GIF") << testsupport::gifBytes(coarseGradient(13, 7)) << 1;
    QTest::newRow("interlaced GIF") << testsupport::gifBytes(coarseGradient(13, 9), {true, -1}) << 1;
    QTest::newRow("transparent GIF") << testsupport::gifBytes(indexed(13, 7, someColours(5)), {false, 3}) << 1;
    // An 8-entry local table and code size 3, with a comment before the frame, so the cuts fall in
    // each kind of block that a GIF of this sort has.
    GifParts parts;
    parts.colours = someColours(5);
    parts.local = true;
    parts.tableBits = 2;
    parts.minSize = 3;
    parts.extensions = QByteArray("\x21\xfe\x05hello\0", 9);
    QTest::newRow("GIF with a comment and a local table") << gif(parts, indexed(13, 7, someColours(5))) << 1;
    parts = {};
    parts.colours = noise(1, 1, 256).colorTable();
    parts.clearWhenFull = false;
    QTest::newRow("noise GIF, table full, no clear") << gif(parts, noise(80, 80, 256)) << 1;
    QTest::newRow("noise GIF, table full, then clear") << testsupport::gifBytes(noise(80, 80, 256)) << 1;
}

void TestDecode::truncated()
{
    QFETCH(QByteArray, file);
    QFETCH(int, keep);
    // The whole file, and the file without its spare last bytes, must decode first. Otherwise the
    // refusals below could come from a bad fixture and prove nothing about the cut.
    try {
        decodeSmall(file);
        if (keep > 0)
            decodeSmall(file.left(file.size() - keep));
    } catch (const DecodeError& e) {
        QFAIL(qPrintable(QStringLiteral("the whole file is refused: %1").arg(e.why.c_str())));
    }
    // Every cut in the first 1 KB, then about 300 more spread over the rest.
    const qsizetype end = file.size() - keep;
    // At least 1, since the quotient is zero or negative for files not much longer than 1 KB and
    // the loop would then stand still or run backwards. An end of 7024 gives 6000 / 300 = 20.
    const qsizetype step = std::max<qsizetype>(1, (end - 1024) / 300);
    // Stops before `end`, the shortest length that was just shown to decode. The cut to 0 bytes is
    // included.
    for (qsizetype n = 0; n < end; n += n < 1024 ? 1 : step) {
        bool refused = false;
        try {
            decodeSmall(file.left(n));
        } catch (const DecodeError&) {
            refused = true;
        }
        if (!refused)
            QFAIL(qPrintable(QStringLiteral("decoded when cut to %1 of %2 bytes").arg(n).arg(file.size())));
    }
}

// Runs on QCoreApplication, so no display is needed; QImage works without one. The moc file is
// included below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestDecode)
#include "tst_decode.moc"
