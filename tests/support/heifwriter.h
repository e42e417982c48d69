// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// HEIF fixtures heif-enc does not write: grids, turns in either order, an
// item's data cut or spoilt. The coded pictures are heif-enc's, taken out of
// its single-image files (their decoder configuration, size and colour boxes
// and their data) and put into files written here.

#include <QByteArray>
#include <QList>
#include <QMap>

#include <cstdint>

namespace testsupport {

namespace heifbox {

inline quint32 be32(const QByteArray& b, qsizetype at)
{
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8
        | quint32(quint8(b[at + 3]));
}

inline QByteArray u16(quint32 v)
{
    const char b[2] = {char(v >> 8), char(v)};
    return QByteArray(b, 2);
}
inline QByteArray u32(quint32 v) { return u16(v >> 16) + u16(v & 0xffff); }

inline QByteArray box(const char* type, const QByteArray& body)
{
    return u32(quint32(8 + body.size())) + QByteArray(type, 4) + body;
}

inline QByteArray fullBox(const char* type, quint8 version, quint32 flags, const QByteArray& body)
{
    return box(type, QByteArray(1, char(version)) + u32(flags).mid(1) + body);
}

// The boxes in b[from, to): type to whole box, the first of each type.
inline QMap<QByteArray, QByteArray> children(const QByteArray& b, qsizetype from, qsizetype to)
{
    QMap<QByteArray, QByteArray> out;
    for (qsizetype at = from; at + 8 <= to;) {
        const qsizetype size = be32(b, at);
        if (size < 8 || at + size > to)
            break;
        const QByteArray type = b.mid(at + 4, 4);
        if (!out.contains(type))
            out[type] = b.mid(at, size);
        at += size;
    }
    return out;
}

inline QList<QByteArray> all(const QByteArray& b, qsizetype from, qsizetype to)
{
    QList<QByteArray> out;
    for (qsizetype at = from; at + 8 <= to;) {
        const qsizetype size = be32(b, at);
        if (size < 8 || at + size > to)
            break;
        out << b.mid(at, size);
        at += size;
    }
    return out;
}

}

// One coded picture of a heif-enc file: its property boxes and its data.
struct HeicPicture {
    QByteArray hvcC, ispe, colr;
    QByteArray data;
};

// The colour picture of a single-image heif-enc file and, where it has one, its alpha's.
struct HeicParts {
    HeicPicture colour, alpha;
    bool hasAlpha = false;
};

// What heif-enc 1.15 writes: items by infe v2, located by iloc v0 or v1 with
// one extent in the file, properties by ipma with 7-bit indexes.
inline HeicParts heicParts(const QByteArray& file)
{
    using namespace heifbox;
    HeicParts parts;
    const QByteArray meta = children(file, 0, file.size()).value("meta");
    const auto m = children(meta, 12, meta.size());
    const QByteArray iinf = m.value("iinf"), iloc = m.value("iloc"), iprp = m.value("iprp");
    QMap<quint32, QByteArray> types;
    for (const QByteArray& infe : all(iinf, 14, iinf.size()))
        types[quint32(quint8(infe[12])) << 8 | quint8(infe[13])] = infe.mid(16, 4);
    QMap<quint32, QByteArray> data;
    const int version = iloc[8];
    const int offsetSize = quint8(iloc[12]) >> 4, lengthSize = quint8(iloc[12]) & 15, baseSize = quint8(iloc[13]) >> 4;
    auto sized = [&](qsizetype at, int n) {
        return n == 0 ? quint64(0)
            : n == 4  ? quint64(be32(iloc, at))
                      : quint64(be32(iloc, at)) << 32 | be32(iloc, at + 4);
    };
    const qsizetype count = quint8(iloc[14]) << 8 | quint8(iloc[15]);
    for (qsizetype i = 0, at = 16; i < count; ++i) {
        const quint32 id = quint32(quint8(iloc[at])) << 8 | quint8(iloc[at + 1]);
        at += version == 1 ? 6 : 4;  // construction method, data reference
        const quint64 base = sized(at, baseSize);
        at += baseSize + 2;  // one extent
        const quint64 offset = sized(at, offsetSize), length = sized(at + offsetSize, lengthSize);
        data[id] = file.mid(qsizetype(base + offset), qsizetype(length));
        at += offsetSize + lengthSize;
    }
    const auto p = children(iprp, 8, iprp.size());
    const QList<QByteArray> props = all(p.value("ipco"), 8, p.value("ipco").size());
    const QByteArray ipma = p.value("ipma");
    const quint32 entries = be32(ipma, 12);
    for (quint32 e = 0, at = 16; e < entries; ++e) {
        const quint32 id = quint32(quint8(ipma[at])) << 8 | quint8(ipma[at + 1]);
        const int n = quint8(ipma[at + 2]);
        at += 3;
        HeicPicture pic;
        bool alpha = false;
        for (int k = 0; k < n; ++k, ++at) {
            const QByteArray prop = props.value((quint8(ipma[at]) & 0x7f) - 1);
            const QByteArray type = prop.mid(4, 4);
            if (type == "hvcC")
                pic.hvcC = prop;
            else if (type == "ispe")
                pic.ispe = prop;
            else if (type == "colr")
                pic.colr = prop;
            else if (type == "auxC")
                alpha = true;
        }
        if (types.value(id) != "hvc1")
            continue;
        pic.data = data.value(id);
        (alpha ? parts.alpha : parts.colour) = pic;
        parts.hasAlpha = parts.hasAlpha || alpha;
    }
    return parts;
}

// An item of a HEIF file to write.
struct HeifItem {
    quint32 id = 0;
    QByteArray type = "hvc1";
    QList<QByteArray> properties;  // whole boxes, in their order
    QByteArray data;
    bool inIdat = false;  // construction method 1
};

struct HeifReference {
    QByteArray type;
    quint32 from = 0;
    QList<quint32> to;
};

// A HEIF file of `items`, the first the primary.
inline QByteArray writeHeif(const QList<HeifItem>& items, const QList<HeifReference>& references)
{
    using namespace heifbox;
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + u32(0) + "mif1heic");
    QList<QByteArray> props;
    QByteArray infe, ipma, idat;
    for (const HeifItem& item : items) {
        infe += fullBox("infe", 2, 0, u16(item.id) + u16(0) + item.type + QByteArray(1, 0));
        ipma += u16(item.id) + QByteArray(1, char(item.properties.size()));
        for (const QByteArray& prop : item.properties) {
            if (!props.contains(prop))
                props << prop;
            ipma += u16(quint32(props.indexOf(prop) + 1));
        }
    }
    QByteArray iref;
    for (const HeifReference& r : references) {
        QByteArray body = u16(r.from) + u16(quint32(r.to.size()));
        for (const quint32 to : r.to)
            body += u16(to);
        iref += box(r.type.constData(), body);
    }
    const QByteArray iprp
        = box("iprp", box("ipco", props.join()) + fullBox("ipma", 0, 1, u32(quint32(items.size())) + ipma));
    // iloc v1: 4-byte offsets and lengths, no base offset; mdat's place once the meta box's size is known.
    auto meta = [&](quint32 mdatStart) {
        QByteArray iloc = u16(0x4400) + u16(quint32(items.size()));
        quint32 inMdat = 0, inIdat = 0;
        for (const HeifItem& item : items) {
            iloc += u16(item.id) + u16(item.inIdat ? 1 : 0) + u16(0) + u16(1);
            iloc += u32(item.inIdat ? inIdat : mdatStart + inMdat) + u32(quint32(item.data.size()));
            (item.inIdat ? inIdat : inMdat) += quint32(item.data.size());
        }
        QByteArray body = fullBox("hdlr", 0, 0, u32(0) + "pict" + QByteArray(13, 0));
        body += fullBox("pitm", 0, 0, u16(items.front().id));
        body += fullBox("iinf", 0, 0, u16(quint32(items.size())) + infe);
        body += fullBox("iloc", 1, 0, iloc);
        if (!iref.isEmpty())
            body += fullBox("iref", 0, 0, iref);
        body += iprp;
        QByteArray idatBody;
        for (const HeifItem& item : items)
            if (item.inIdat)
                idatBody += item.data;
        if (!idatBody.isEmpty())
            body += box("idat", idatBody);
        return fullBox("meta", 0, 0, body);
    };
    QByteArray mdat;
    for (const HeifItem& item : items)
        if (!item.inIdat)
            mdat += item.data;
    const quint32 start = quint32(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(start) + box("mdat", mdat);
}

inline QByteArray irot(int anticlockwiseQuarters)
{
    return heifbox::box("irot", QByteArray(1, char(anticlockwiseQuarters)));
}
inline QByteArray imir(int axis) { return heifbox::box("imir", QByteArray(1, char(axis))); }
inline QByteArray alphaAuxC()
{
    return heifbox::fullBox("auxC", 0, 0, QByteArray("urn:mpeg:hevc:2015:auxid:1") + QByteArray(1, 0));
}
inline QByteArray ispe(quint32 w, quint32 h)
{
    return heifbox::fullBox("ispe", 0, 0, heifbox::u32(w) + heifbox::u32(h));
}

// A single picture of heif-enc's with `extra` properties after its own
// (turns, in the order they are to be applied).
inline QByteArray rewrittenHeic(const QByteArray& heic, const QList<QByteArray>& extra)
{
    const HeicParts parts = heicParts(heic);
    QList<HeifItem> items{
        {1, "hvc1", QList<QByteArray>{parts.colour.hvcC, parts.colour.ispe} + extra, parts.colour.data}};
    if (!parts.colour.colr.isEmpty())
        items[0].properties.insert(1, parts.colour.colr);
    QList<HeifReference> refs;
    if (parts.hasAlpha) {
        // The alpha is turned with its picture, as encoders write it.
        items.append(
            {2, "hvc1", QList<QByteArray>{parts.alpha.hvcC, parts.alpha.ispe, alphaAuxC()} + extra, parts.alpha.data});
        refs.append({"auxl", 2, {1}});
    }
    return writeHeif(items, refs);
}

// A grid of heif-enc tiles (single-image files of one size), row by row, in
// `columns` columns, its picture `width` x `height`: the descriptor in idat.
// Where the tiles have alpha, an alpha grid of their alpha pictures.
// `tileCount` other than -1 names that many tiles in the grid's references;
// `extra` are properties of the grid after its own (turns).
inline QByteArray gridHeif(const QList<QByteArray>& tiles, int columns, quint32 width, quint32 height,
                           int tileCount = -1, const QList<QByteArray>& extra = {})
{
    using namespace heifbox;
    const int rows = int(tiles.size()) / columns;
    const QByteArray descriptor = QByteArray(1, 0) + QByteArray(1, 0) + QByteArray(1, char(rows - 1))
        + QByteArray(1, char(columns - 1)) + u16(width) + u16(height);
    QList<HeifItem> items{{1, "grid", {ispe(width, height)}, descriptor, true}};
    QList<HeifReference> refs{{"dimg", 1, {}}};
    QList<HeicParts> parts;
    for (const QByteArray& t : tiles)
        parts << heicParts(t);
    const bool alpha = parts.front().hasAlpha;
    quint32 id = 2;
    // The tiles' colour is the grid's.
    if (!parts.front().colour.colr.isEmpty())
        items[0].properties << parts.front().colour.colr;
    items[0].properties << extra;
    for (const HeicParts& p : parts) {
        items.append({id, "hvc1", {p.colour.hvcC, p.colour.ispe}, p.colour.data});
        refs[0].to << id++;
    }
    if (alpha) {
        const quint32 alphaGrid = id++;
        items.append(
            {alphaGrid, "grid", QList<QByteArray>{ispe(width, height), alphaAuxC()} + extra, descriptor, true});
        refs.append({"dimg", alphaGrid, {}});
        for (const HeicParts& p : parts) {
            items.append({id, "hvc1", {p.alpha.hvcC, p.alpha.ispe}, p.alpha.data});
            refs.back().to << id++;
        }
        refs.append({"auxl", alphaGrid, {1}});
    }
    if (tileCount >= 0)
        refs[0].to = refs[0].to.mid(0, tileCount);
    return writeHeif(items, refs);
}

}
