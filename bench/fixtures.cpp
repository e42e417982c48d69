// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "fixtures.h"

#include "tests/support/gifwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace fixtures {

namespace {

QTemporaryDir& dir()
{
    static QTemporaryDir d;
    return d;
}

// Smooth gradients with some grain: compresses like a photo, not like a flat
// fill. Grain of 24 levels is a heavy one, where lossy WebP at quality 80
// takes 2 bits a pixel; 8 levels, 0.3 bits a pixel.
QImage photo(int w, int h, quint32 seed, int grainLevels = 24)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int grain = int(rng.bounded(grainLevels));
            line[x] = qRgb((x * 255 / w + grain) & 255, (y * 255 / h + grain) & 255,
                           ((x + y) * 128 / (w + h) + grain) & 255);
        }
    }
    return img;
}

void save(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// RGB, 8 bits a sample, with the horizontal predictor most writers use for photos.
TIFF* openTiff(const QString& path, const QImage& rgb, uint16_t compression)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        qFatal("cannot write %s", qPrintable(path));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    return tif;
}

void closeTiff(TIFF* tif, bool written, const QString& path)
{
    TIFFClose(tif);
    if (!written)
        qFatal("cannot write %s", qPrintable(path));
}

// LZW in strips of `rows` rows.
void saveTiffStrips(const QString& path, const QImage& img, int rows)
{
    QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    TIFF* tif = openTiff(path, rgb, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(rows));
    bool ok = true;
    for (int y = 0; y < rgb.height() && ok; ++y)
        ok = TIFFWriteScanline(tif, rgb.scanLine(y), uint32_t(y), 0) == 1;
    closeTiff(tif, ok, path);
}

// Deflate in tiles of 256 x 256; the tiles on the right and bottom edges run past the picture.
void saveTiffTiles(const QString& path, const QImage& img)
{
    constexpr int side = 256;
    QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    TIFF* tif = openTiff(path, rgb, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(side));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(side));
    std::vector<uchar> tile(size_t(side) * side * 3);
    bool ok = true;
    for (int ty = 0; ty < rgb.height() && ok; ty += side)
        for (int tx = 0; tx < rgb.width() && ok; tx += side) {
            std::fill(tile.begin(), tile.end(), uchar(0));
            const int w = std::min(side, rgb.width() - tx), h = std::min(side, rgb.height() - ty);
            for (int y = 0; y < h; ++y)
                std::memcpy(&tile[size_t(y) * side * 3], rgb.constScanLine(ty + y) + tx * 3, size_t(w) * 3);
            ok = TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) > 0;
        }
    closeTiff(tif, ok, path);
}

// Lossy at quality 80. Method 2 of 6: big fixtures encode in seconds, and the
// method hardly changes the decoder's work.
void saveWebp(const QString& path, const QImage& img)
{
    const QImage rgb32 = img.convertToFormat(QImage::Format_RGB32);
    WebPConfig config;
    WebPPicture pic;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&pic))
        qFatal("the WebP library does not match its headers");
    config.quality = 80;
    config.method = 2;
    pic.width = rgb32.width();
    pic.height = rgb32.height();
    WebPMemoryWriter out;
    WebPMemoryWriterInit(&out);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &out;
    // Qt's RGB32 is B, G, R, X in memory on this little-endian machine.
    const bool ok
        = WebPPictureImportBGRX(&pic, rgb32.constBits(), int(rgb32.bytesPerLine())) && WebPEncode(&config, &pic);
    WebPPictureFree(&pic);
    if (!ok)
        qFatal("cannot encode %s", qPrintable(path));
    save(path, QByteArray(reinterpret_cast<const char*>(out.mem), qsizetype(out.size)));
    WebPMemoryWriterClear(&out);
}

// JPEG XL, HEIC and AVIF by Debian's encoders, each run on a PNG of the
// picture written beside the output and removed after. Their defaults but
// where a default is not what the case is: avifenc keeps a PNG's full chroma
// unless told 4:2:0, and works on one thread unless told more, which changes
// its time, not its output's kind.
QStringList encoderCommand(const std::string& kind, const QString& in, const QString& out)
{
    if (kind == "jxl")
        return {"cjxl", in, out, "-d", "1", "-e", "7", "--quiet"};
    if (kind == "jxl-lossless")
        return {"cjxl", in, out, "-d", "0", "--quiet"};
    if (kind == "heic")
        return {"heif-enc", "-o", out, in};
    if (kind == "avif")
        return {"avifenc", "-j", "all", "-y", "420", in, out};
    return {};
}

void encode(const std::string& kind, const QImage& img, const QString& path)
{
    const QString in = path + ".in.png";
    // Level 2 of zlib (Qt's quality 70): the PNG is read once, by the encoder.
    if (!img.convertToFormat(QImage::Format_RGB888).save(in, "PNG", 70))
        qFatal("cannot write %s", qPrintable(in));
    QStringList command = encoderCommand(kind, in, path);
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::MergedChannels);
    encoder.start(command.takeFirst(), command);
    const bool ran = encoder.waitForFinished(-1);
    QFile::remove(in);
    if (!ran || encoder.exitStatus() != QProcess::NormalExit || encoder.exitCode() != 0 || !QFile::exists(path))
        qFatal("%s did not encode %s (is it installed? scripts/deps.sh bench installs it): %s",
               qPrintable(encoder.program()), qPrintable(path), encoder.readAll().constData());
}

QString suffixOf(const std::string& kind)
{
    if (kind.rfind("jxl", 0) == 0)
        return "jxl";
    if (kind.rfind("bmp", 0) == 0)
        return "bmp";
    if (kind.rfind("tiff", 0) == 0)
        return "tif";
    if (kind.rfind("webp", 0) == 0)
        return "webp";
    return QString::fromStdString(kind);
}

void write(const std::string& kind, const QImage& img, const QString& path)
{
    if (kind == "bmp24")
        img.convertToFormat(QImage::Format_RGB888).save(path, "BMP");
    else if (kind == "bmp8")
        img.convertToFormat(QImage::Format_Indexed8).save(path, "BMP");
    else if (kind == "gif")
        save(path, testsupport::gifBytes(img.convertToFormat(QImage::Format_Indexed8)));
    else if (kind == "jpeg")
        img.save(path, "JPEG", 90);
    else if (kind == "png")
        // 48 megapixels take 16 s at zlib's default level here and 4 s at level 2
        // (Qt's quality 70), which decodes within 5 % as fast.
        img.save(path, "PNG", qint64(img.width()) * img.height() > 12'000'000 ? 70 : -1);
    else if (kind == "tiff-strips")
        saveTiffStrips(path, img, 16);
    else if (kind == "tiff-one-strip")
        saveTiffStrips(path, img, img.height());
    else if (kind == "tiff-tiles")
        saveTiffTiles(path, img);
    else if (kind == "webp" || kind == "webp-light")
        saveWebp(path, img);
    else if (kind == "jxl" || kind == "jxl-lossless" || kind == "heic" || kind == "avif")
        encode(kind, img, path);
    else
        qFatal("no fixture of kind %s", kind.c_str());
}

// A file written a piece at a time at the offsets given, holes between: the
// file system keeps no blocks for them, so a file may claim gigabytes.
class SparseFile {
public:
    explicit SparseFile(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY, 0644))
    {
        if (fd_ < 0)
            qFatal("cannot write %s", qPrintable(path));
    }
    ~SparseFile()
    {
        if (::ftruncate(fd_, off_t(end_)) != 0)
            qFatal("cannot size a sparse fixture");
        ::close(fd_);
    }
    void put(std::uint64_t at, const QByteArray& bytes)
    {
        if (::pwrite(fd_, bytes.constData(), size_t(bytes.size()), off_t(at)) != bytes.size())
            qFatal("cannot write a sparse fixture");
        end_ = std::max(end_, at + std::uint64_t(bytes.size()));
    }
    // Appends, or leaves a hole of `bytes` when `bytes` is only a length.
    void add(const QByteArray& bytes) { put(end_, bytes); }
    void skip(std::uint64_t bytes) { end_ += bytes; }
    std::uint64_t end() const { return end_; }

private:
    int fd_;
    std::uint64_t end_ = 0;
};

QByteArray be32(std::uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}
QByteArray le16(std::uint16_t v)
{
    const char b[2] = {char(v), char(v >> 8)};
    return QByteArray(b, 2);
}
QByteArray le32(std::uint32_t v) { return le16(std::uint16_t(v)) + le16(std::uint16_t(v >> 16)); }

void jpegSegments(const QString& path, int count, char marker, std::uint16_t length)
{
    SparseFile f(path);
    f.add(QByteArray("\xff\xd8", 2));
    for (int i = 0; i < count; ++i) {
        const char segment[4] = {'\xff', marker, char(length >> 8), char(length)};
        f.add(QByteArray(segment, 4));
        f.skip(length - 2u);
    }
    f.add(QByteArray("\xff\xd9", 2));
}

// Private chunks before the data of a 1 x 1 grey picture, each of zeros,
// its checksum made good.
void pngChunks(const QString& path, int count, std::uint32_t bytes)
{
    const QByteArray zeros(qsizetype(bytes), '\0');
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>("prVt"), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.constData()), uInt(zeros.size()));
    const QImage one(1, 1, QImage::Format_Grayscale8);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    one.save(&buffer, "png");
    const qsizetype data = png.indexOf("IDAT") - 4;
    SparseFile f(path);
    f.add(png.left(data));
    for (int i = 0; i < count; ++i) {
        f.add(be32(bytes) + "prVt");
        f.skip(bytes);
        f.add(be32(std::uint32_t(crc)));
    }
    f.add(png.mid(data));
}

// A 1 x 1 grey TIFF, little-endian, whose directory also holds `count`
// unknown tags of `bytes` each, at one block or each at its own.
void tiffTags(const QString& path, int count, std::uint32_t bytes, bool oneBlock)
{
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    std::vector<Entry> entries = {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                  {262, 3, 1, 1}, {273, 4, 1, 8}, {278, 3, 1, 1}, {279, 4, 1, 1}};
    const std::uint32_t ifd = 16, blocks = ifd + 2 + 12 * std::uint32_t(entries.size() + size_t(count)) + 4;
    for (int i = 0; i < count; ++i)
        entries.push_back({std::uint16_t(40000 + i), 7, bytes, oneBlock ? blocks : blocks + std::uint32_t(i) * bytes});
    SparseFile f(path);
    f.add(QByteArray("II*\0", 4) + le32(ifd) + QByteArray(1, '\x80') + QByteArray(7, 0));
    f.add(le16(std::uint16_t(entries.size())));
    for (const Entry& e : entries)
        f.add(le16(e.tag) + le16(e.type) + le32(e.count) + le32(e.value));
    f.add(le32(0));
    f.skip(std::uint64_t(oneBlock ? 1 : count) * bytes);
}

}

std::string headerShape(const std::string& name)
{
    const QString path = dir().filePath(QString::fromStdString("header-" + name));
    if (QFile::exists(path))
        return QFile::encodeName(path).toStdString();
    if (name == "jpeg-16000-com")
        jpegSegments(path, 16000, '\xfe', 0xffff);
    else if (name == "jpeg-64000-app9")
        jpegSegments(path, 64000, '\xe9', 2);
    else if (name == "png-1000-chunks-8mb")
        pngChunks(path, 1000, 8u << 20);
    else if (name == "png-200000-chunks-64kb")
        pngChunks(path, 200000, 64u << 10);
    else if (name == "tiff-2000-tags-1mb")
        tiffTags(path, 2000, 1u << 20, false);
    else if (name == "tiff-200-tags-30mb")
        tiffTags(path, 200, 30u << 20, true);
    else
        qFatal("no header shape %s", name.c_str());
    return QFile::encodeName(path).toStdString();
}

std::string root() { return QFile::encodeName(dir().path()).toStdString(); }

std::string bigFolder()
{
    const QString path = dir().filePath("big");
    if (QDir(path).exists())
        return QFile::encodeName(path).toStdString();
    QDir().mkpath(path);
    const char* suffixes[] = {".bmp", ".GIF", ".Bmp", ".gif", ".txt", ".png", ".JPG", ".doc"};
    for (int i = 0; i < 100000; ++i) {
        const QByteArray name
            = QFile::encodeName(path) + "/file" + QByteArray::number(i * 7919 % 100003) + suffixes[i % 8];
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
        ::close(fd);
    }
    return QFile::encodeName(path).toStdString();
}

std::string picture(const std::string& kind, int w, int h)
{
    const QString name = QString("%1-%2x%3.%4").arg(QString::fromStdString(kind)).arg(w).arg(h).arg(suffixOf(kind));
    QString path = dir().filePath(name);
    // Made by an encoder, each in a folder of its own: the program may stop at
    // such a file's header, and must not meet it as another case's neighbour,
    // drawn ahead.
    if (!encoderCommand(kind, {}, {}).isEmpty()) {
        QDir().mkpath(path + ".d");
        path = path + ".d/" + name;
    }
    if (!QFile::exists(path))
        write(kind, photo(w, h, quint32(w * 31 + h), kind == "webp-light" ? 8 : 24), path);
    return QFile::encodeName(path).toStdString();
}

std::string pictureFolder(const std::string& kind, int count, int w, int h)
{
    const QString path
        = dir().filePath(QString("walk-%1-%2-%3x%4").arg(QString::fromStdString(kind)).arg(count).arg(w).arg(h));
    if (!QDir(path).exists()) {
        QDir().mkpath(path);
        // Two pictures in turn: the picture case's own and one more, so each step shows another.
        // Copies, not links: a link is the same file, and the drawer would show
        // it from the pictures it keeps rather than draw it.
        const QString seeds[] = {QString::fromStdString(picture(kind, w, h)), path + "-seed." + suffixOf(kind)};
        write(kind, photo(w, h, quint32(1000)), seeds[1]);
        for (int i = 0; i < count; ++i)
            QFile::copy(seeds[i % 2], path + QString("/p%1.%2").arg(i, 4, 10, QChar('0')).arg(suffixOf(kind)));
    }
    return QFile::encodeName(path).toStdString();
}

void bandColour(int index, int& r, int& g, int& b)
{
    r = index % 6 * 51;
    g = index / 6 % 6 * 51;
    b = index / 36 % 6 * 51;
}

std::string stepFolder(const std::string& kind, int count, int w, int h, const std::string& under)
{
    const QString path
        = QDir(QString::fromStdString(under))
              .filePath(QString("steps-%1-%2-%3x%4").arg(QString::fromStdString(kind)).arg(count).arg(w).arg(h));
    // The mark sits beside the folder, not in it, so that the file list shows the pictures alone.
    const QString done = path + ".done";
    if (QFile::exists(done))
        return QFile::encodeName(path).toStdString();
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    // Each picture takes a second or more to encode at this size: one a thread.
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < count; i = next++) {
            QImage img = photo(w, h, quint32(2000 + i));
            int r, g, b;
            bandColour(i, r, g, b);
            for (int y = h * 2 / 5; y < h * 3 / 5; ++y)
                std::fill_n(reinterpret_cast<QRgb*>(img.scanLine(y)), w, qRgb(r, g, b));
            write(kind, img, path + QString("/p%1.%2").arg(i, 4, 10, QChar('0')).arg(suffixOf(kind)));
        }
    };
    std::vector<std::thread> threads(std::clamp(int(std::thread::hardware_concurrency()), 1, 8));
    for (std::thread& t : threads)
        t = std::thread(work);
    for (std::thread& t : threads)
        t.join();
    save(done, QByteArray());
    return QFile::encodeName(path).toStdString();
}

}
