// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "heiffile.h"

#include "bytes.h"
#include "imaging/picture.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace imaging::heif {

namespace {

[[noreturn]] void damaged() { throw DecodeError{"the boxes of the file are damaged"}; }
[[noreturn]] void unsupported() { throw DecodeError{"a HEIF feature this program does not read"}; }

// Packs four letters into one number, first letter highest, so it compares directly with a type
// read by u32(): "meta" gives 0x6d657461. Being constexpr, it can also stand in case labels. The
// cast to uint8_t keeps a signed char from spreading its sign bit over the other letters.
constexpr std::uint32_t fourcc(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16
        | std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// Bytes in memory, read forward; reading past the end is damage.
struct Cursor {
    // Points into bytes owned elsewhere, so the buffer must outlive the cursor and all cursors
    // taken from it.
    const std::uint8_t* p = nullptr;
    // The methods keep at <= size, which is why left() can subtract without wrapping.
    std::size_t size = 0, at = 0;

    std::size_t left() const { return size - at; }
    // Compares n with what is left instead of adding it to at, so that a huge 64-bit length from
    // the file cannot wrap round and pass.
    void need(std::uint64_t n) const
    {
        if (n > left())
            damaged();
    }
    void skip(std::uint64_t n)
    {
        need(n);
        at += std::size_t(n);
    }
    // Big-endian: the bytes 01 02 give 258. A width of 0 reads nothing and gives 0, which
    // readLocations relies on for fields the file leaves out. Widths above 8 would push the first
    // bytes out of the result.
    std::uint64_t uint(int bytes)
    {
        need(std::uint64_t(bytes));
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | p[at++];
        return v;
    }
    std::uint32_t u8() { return std::uint32_t(uint(1)); }
    std::uint32_t u16() { return std::uint32_t(uint(2)); }
    std::uint32_t u32() { return std::uint32_t(uint(4)); }
    // Cuts off a child cursor that cannot read beyond its n bytes, and moves this one past them at
    // once. Whatever the child leaves unread is thereby skipped.
    Cursor take(std::uint64_t n)
    {
        need(n);
        Cursor c{p + at, std::size_t(n), 0};
        at += std::size_t(n);
        return c;
    }
    const std::uint8_t* here() const { return p + at; }
};

// A box's type and its contents without the header; the body is a view into the parent's bytes,
// not a copy.
struct Box {
    std::uint32_t type = 0;
    Cursor body;
};

// The next box of a parent: its size within what the parent has left.
Box nextBox(Cursor& parent)
{
    const std::size_t start = parent.at;
    // The size counts from the start of the box, header included: a size of 20 after an 8-byte
    // header leaves a body of 12. Size 1 means that a 64-bit size follows the type, and size 0
    // that the box runs to the end of its parent.
    std::uint64_t size = parent.u32();
    Box box;
    box.type = parent.u32();
    if (size == 1)
        size = parent.uint(8);
    else if (size == 0)
        size = parent.size - start;
    const std::uint64_t header = parent.at - start;
    // A size smaller than the header would wrap in the subtraction below.
    if (size < header)
        damaged();
    box.body = parent.take(size - header);
    return box;
}

// Version and flags of a full box.
std::uint32_t fullBox(Cursor& c) { return c.u32(); }

struct ItemInfo {
    std::uint32_t type = 0;
};

// Where an item's bytes lie. Method 0 counts offsets from the start of the file, 1 from the start
// of the idat body; locate() refuses others. The extents already have the item's base offset
// added.
struct Location {
    int method = 0;
    std::vector<Extent> extents;
};

// One item pointing at others, in file order; the type is that of the box which held the
// reference.
struct Reference {
    std::uint32_t type = 0, from = 0;
    std::vector<std::uint32_t> to;
};

// What the meta box says, before it is made into images.
struct Meta {
    std::uint32_t primary = 0;
    bool hasPrimary = false, pictures = false;
    std::map<std::uint32_t, ItemInfo> items;
    std::map<std::uint32_t, Location> locations;
    std::vector<Reference> references;
    // The children of ipco in file order. Their positions matter, because associations name
    // properties by index.
    std::vector<Box> properties;
    std::map<std::uint32_t, std::vector<int>> associations;  // ipco indexes from 0
    // A view into the meta bytes, as the property bodies are; readFile copies it into the File
    // before those bytes go.
    Cursor idat;
    bool hasIdat = false;
    // Running totals over the whole meta box, so that many small lists cannot together pass limits
    // meant for the file.
    std::size_t referenceCount = 0, extentCount = 0;
};

// Fills the item types by id. The cursor comes by value, so reading here does not move the
// caller's.
void readInfos(Cursor c, Meta& m)
{
    const std::uint32_t version = fullBox(c) >> 24;
    const std::uint32_t count = version == 0 ? c.u16() : c.u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (m.items.size() >= maxItems)
            throw DecodeError{"more items in the file than this program reads"};
        Box box = nextBox(c);
        if (box.type != fourcc("infe"))
            damaged();
        Cursor& b = box.body;
        const std::uint32_t v = fullBox(b) >> 24;
        // Skipping is enough here: nextBox has already moved c past the whole entry.
        if (v < 2)
            continue;  // no item type: nothing this program reads
        const std::uint32_t id = v == 2 ? b.u16() : b.u32();
        b.skip(2);  // protection index
        ItemInfo info;
        info.type = b.u32();
        // A second entry for the same id is damage, since nothing would tell which type holds.
        if (!m.items.emplace(id, info).second)
            damaged();
    }
}

// Reads where each item's bytes lie, without checking them against the file; locate() does that
// once an item is used.
void readLocations(Cursor c, Meta& m)
{
    const std::uint32_t version = fullBox(c) >> 24;
    if (version > 2)
        unsupported();
    const std::uint32_t sizes = c.u16();
    // Four widths in bytes, one per half-byte: 0x4440 means offsets, lengths and bases of 4 bytes
    // and no extent index. Version 0 has no index, so its last half-byte is ignored.
    const int offsetSize = int(sizes >> 12), lengthSize = int(sizes >> 8 & 15), baseSize = int(sizes >> 4 & 15);
    const int indexSize = version == 0 ? 0 : int(sizes & 15);
    for (const int s : {offsetSize, lengthSize, baseSize, indexSize})
        if (s != 0 && s != 4 && s != 8)
            damaged();
    const std::uint32_t count = version < 2 ? c.u16() : c.u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (m.locations.size() >= maxItems)
            throw DecodeError{"more items in the file than this program reads"};
        const std::uint32_t id = version < 2 ? c.u16() : c.u32();
        Location loc;
        // Version 0 has no method field, and its items keep method 0, the file itself.
        if (version > 0)
            loc.method = int(c.u16() & 15);
        if (c.u16() != 0)
            unsupported();  // data in another file
        const std::uint64_t base = c.uint(baseSize);
        const std::uint32_t extents = c.u16();
        // When the index, offset and length widths are all 0, an extent takes up no bytes, so
        // running out of data would not end the loop below. These limits do, and so they come
        // before it.
        m.extentCount += extents;
        if (extents > maxExtents || m.extentCount > maxAllExtents)
            throw DecodeError{"an item in more pieces than this program reads"};
        for (std::uint32_t e = 0; e < extents; ++e) {
            c.skip(std::uint64_t(indexSize));
            Extent x;
            x.offset = c.uint(offsetSize);
            x.length = c.uint(lengthSize);
            // Checked before the addition, which would otherwise wrap to a small offset that looks
            // valid.
            if (x.offset > UINT64_MAX - base)
                damaged();
            x.offset += base;
            loc.extents.push_back(x);
        }
        if (!m.locations.emplace(id, std::move(loc)).second)
            damaged();
    }
}

// Each child box is one reference: its type is the kind, then come the source id, a count and the
// targets. Version 0 has 16-bit ids, later ones 32-bit.
void readReferences(Cursor c, Meta& m)
{
    const std::uint32_t version = fullBox(c) >> 24;
    while (c.left() > 0) {
        if (m.references.size() >= maxReferences)
            throw DecodeError{"more references between items than this program reads"};
        Box box = nextBox(c);
        Reference ref;
        ref.type = box.type;
        ref.from = version == 0 ? box.body.u16() : box.body.u32();
        const std::uint32_t count = box.body.u16();
        // Counts targets over all references, while the check above counts the references
        // themselves, which may have no targets.
        m.referenceCount += count;
        if (m.referenceCount > maxReferences)
            throw DecodeError{"more references between items than this program reads"};
        for (std::uint32_t i = 0; i < count; ++i)
            ref.to.push_back(version == 0 ? box.body.u16() : box.body.u32());
        m.references.push_back(std::move(ref));
    }
}

void readProperties(Cursor c, Meta& m)
{
    // Counts over all ipma boxes met here, because each entry on its own may add up to 255.
    std::size_t associations = 0;
    while (c.left() > 0) {
        Box box = nextBox(c);
        if (box.type == fourcc("ipco")) {
            while (box.body.left() > 0) {
                if (m.properties.size() >= maxProperties)
                    throw DecodeError{"more item properties than this program reads"};
                // Boxes of unknown type are kept too: dropping one would shift the index of each
                // property after it.
                m.properties.push_back(nextBox(box.body));
            }
        } else if (box.type == fourcc("ipma")) {
            Cursor& b = box.body;
            const std::uint32_t vf = fullBox(b);
            const std::uint32_t version = vf >> 24;
            // The lowest flag bit chooses two-byte indexes of 15 bits over one-byte indexes of 7
            // bits. The top bit is not part of the index and is masked off.
            const bool wide = vf & 1;
            const std::uint32_t count = b.u32();
            if (count > maxItems)
                throw DecodeError{"more items in the file than this program reads"};
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t id = version < 1 ? b.u16() : b.u32();
                const std::uint32_t n = b.u8();
                associations += n;
                if (associations > maxAssociations)
                    throw DecodeError{"more item properties than this program reads"};
                // A repeated id adds to the same list, and the order is kept because turnOf
                // applies rotations and mirrorings in it.
                std::vector<int>& of = m.associations[id];
                for (std::uint32_t k = 0; k < n; ++k) {
                    const std::uint32_t index = wide ? b.u16() & 0x7fff : b.u8() & 0x7f;
                    // The file counts properties from 1, with 0 for none, so index 3 is stored as
                    // 2. The upper bound is not checked here, as ipco may still be to come;
                    // property() and turnOf() check it.
                    if (index != 0)
                        of.push_back(int(index) - 1);
                }
            }
        }
    }
}

// Takes the child boxes in whatever order they come and skips unknown ones. Links between items,
// locations and properties are followed only later, by Builder, when all of them have been read.
Meta readMeta(Cursor c)
{
    Meta m;
    fullBox(c);
    while (c.left() > 0) {
        Box box = nextBox(c);
        Cursor& b = box.body;
        switch (box.type) {
        case fourcc("hdlr"):
            fullBox(b);
            b.skip(4);
            // Set by the handler type, which follows four skipped bytes. Without "pict" here, the
            // file is refused at the end, whatever else it holds.
            m.pictures = b.u32() == fourcc("pict");
            break;
        case fourcc("pitm"):
            m.primary = fullBox(b) >> 24 == 0 ? b.u16() : b.u32();
            m.hasPrimary = true;
            break;
        case fourcc("iinf"): readInfos(b, m); break;
        case fourcc("iloc"): readLocations(b, m); break;
        case fourcc("iref"): readReferences(b, m); break;
        case fourcc("iprp"): readProperties(b, m); break;
        case fourcc("idat"):
            m.idat = b;
            m.hasIdat = true;
            break;
        default: break;
        }
    }
    if (!m.pictures || !m.hasPrimary)
        throw DecodeError{"no picture in the file"};
    return m;
}

// ---- the SPS ----

// Bits of an RBSP, most significant first; reading past the end is damage.
struct Bits {
    // A reference, so the vector must outlive the reader.
    const std::vector<std::uint8_t>& data;
    std::size_t bit = 0;
    // Takes up to 32 bits; 0 bits give 0. After the byte 0xA0, which is 1010 0000, u(3) gives 5.
    std::uint32_t u(int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            if (bit / 8 >= data.size())
                throw DecodeError{"the picture's parameters are damaged"};
            v = v << 1 | (data[bit / 8] >> (7 - bit % 8) & 1);
        }
        return v;
    }
    // Exp-Golomb: count the zeros before the first 1, then read as many bits again. 00101 has two
    // zeros and then 01, giving 3 + 1 = 4. With at most 31 zeros the result fits in 32 bits.
    std::uint32_t ue()
    {
        int zeros = 0;
        while (u(1) == 0)
            if (++zeros > 31)
                throw DecodeError{"the picture's parameters are damaged"};
        return std::uint32_t((std::uint64_t(1) << zeros) - 1 + u(zeros));
    }
};

// None of these values are kept, but their length depends on flags inside them, so they must be
// walked through for the fields after them to be read from the right bit.
void skipProfileTierLevel(Bits& b, int subLayers)
{
    b.u(32), b.u(32), b.u(32);           // the general profile (88 bits) and level (8)
    int profile[8] = {}, level[8] = {};  // sub_layers is 3 bits: at most 7
    for (int i = 0; i < subLayers; ++i) {
        profile[std::size_t(i)] = int(b.u(1));
        level[std::size_t(i)] = int(b.u(1));
    }
    // With any sub-layers present, the flag pairs are filled up to eight: 2 sub-layers are
    // followed by 6 unused pairs, or 12 bits.
    if (subLayers > 0)
        for (int i = subLayers; i < 8; ++i)
            b.u(2);
    for (int i = 0; i < subLayers; ++i) {
        // A sub-layer's profile takes 88 bits and its level 8, each present only if its flag was
        // set above.
        if (profile[std::size_t(i)])
            b.u(32), b.u(32), b.u(24);
        if (level[std::size_t(i)])
            b.u(8);
    }
}

// ---- items to images ----

struct Builder {
    const ByteSource& src;
    const Meta& m;
    // The File still being filled. gridDescriptor reads from its idat, so readFile must fill that
    // before it asks for images.
    const File& file;

    // The first property of this type in the item's association order, or null if it has none. The
    // pointer is into the Meta and lives as long as that does.
    const Box* property(std::uint32_t id, std::uint32_t type) const
    {
        const auto it = m.associations.find(id);
        if (it == m.associations.end())
            return nullptr;
        for (const int i : it->second) {
            if (std::size_t(i) >= m.properties.size())
                damaged();
            if (m.properties[std::size_t(i)].type == type)
                return &m.properties[std::size_t(i)];
        }
        return nullptr;
    }

    std::uint32_t typeOf(std::uint32_t id) const
    {
        const auto it = m.items.find(id);
        if (it == m.items.end())
            damaged();
        return it->second.type;
    }

    // Joins the targets of all matching references in file order; for a grid, that order becomes
    // the order of the tiles.
    std::vector<std::uint32_t> referenced(std::uint32_t type, std::uint32_t from) const
    {
        std::vector<std::uint32_t> to;
        for (const Reference& r : m.references)
            if (r.type == type && r.from == from)
                to.insert(to.end(), r.to.begin(), r.to.end());
        return to;
    }

    // The extents of an item, each within the file or the idat box.
    void locate(std::uint32_t id, Coded& c) const
    {
        const auto it = m.locations.find(id);
        if (it == m.locations.end())
            damaged();
        const Location& loc = it->second;
        if (loc.method > 1)
            unsupported();
        c.inIdat = loc.method == 1;
        // A missing idat box counts as empty, so an extent with any bytes in it fails below.
        const std::uint64_t end = c.inIdat ? (m.hasIdat ? m.idat.size : 0) : src.size();
        c.bytes = 0;
        for (const Extent& x : loc.extents) {
            // A length of 0 is the rest of the file (one extent only).
            Extent e = x;
            // In a file of 1000 bytes, a lone extent at 900 with length 0 becomes one of 100
            // bytes.
            if (e.length == 0 && loc.extents.size() == 1 && e.offset <= end)
                e.length = end - e.offset;
            // The offset is tested first, so that end - e.offset cannot wrap.
            if (e.offset > end || e.length > end - e.offset)
                throw DecodeError{"the file ends too soon"};
            c.bytes += e.length;
            // Appends without clearing, so the Coded passed in must be a fresh one, as both
            // callers give.
            c.extents.push_back(e);
        }
    }

    // Gathers what decoding one hvc1 item needs: stated size, parameter sets and extents. The
    // picture data itself is not read here. Any other item type is refused, so a grid cannot have
    // another grid as a tile.
    Coded coded(std::uint32_t id) const
    {
        if (typeOf(id) != fourcc("hvc1"))
            unsupported();
        Coded c;
        c.id = id;
        readSize(id, c.width, c.height, true);
        const Box* hvcc = property(id, fourcc("hvcC"));
        if (!hvcc)
            throw DecodeError{"an image without its decoder's configuration"};
        Cursor b = hvcc->body;
        b.skip(21);
        // The two low bits hold the width of the length fields less one, so widths run from 1 to
        // 4, and 3 is not allowed.
        c.nalLengthBytes = int(b.u8() & 3) + 1;
        if (c.nalLengthBytes == 3)
            damaged();
        const std::uint32_t arrays = b.u8();
        bool haveSps = false;
        for (std::uint32_t a = 0; a < arrays; ++a) {
            const std::uint32_t type = b.u8() & 0x3f;
            const std::uint32_t n = b.u16();
            for (std::uint32_t k = 0; k < n; ++k) {
                const std::uint32_t length = b.u16();
                b.need(length);
                const std::uint8_t* nal = b.here();
                b.skip(length);
                if (length < 2)
                    damaged();
                // Type 33 is the SPS in HEVC; other parameter sets are passed on without being
                // looked into.
                if (type == 33) {
                    // Every SPS says the same: the decoder would take the last.
                    const Sps sps = parseSps(nal, length);
                    if (haveSps
                        && (sps.width != c.sps.width || sps.height != c.sps.height || sps.chroma != c.sps.chroma
                            || sps.bits != c.sps.bits))
                        throw DecodeError{"an image's parameter sets differ in its size"};
                    c.sps = sps;
                    haveSps = true;
                }
                // Copied, because nal points into the meta bytes, which are gone once readFile
                // returns.
                c.parameterSets.emplace_back(nal, nal + length);
            }
        }
        if (!haveSps)
            throw DecodeError{"an image without its decoder's configuration"};
        locate(id, c);
        return c;
    }

    // If the size is missing and not required, width and height stay as the caller set them;
    // image() uses this to compare a grid's two sizes.
    void readSize(std::uint32_t id, int& width, int& height, bool required) const
    {
        const Box* ispe = property(id, fourcc("ispe"));
        if (!ispe) {
            if (required)
                throw DecodeError{"an image without its size"};
            return;
        }
        Cursor b = ispe->body;
        fullBox(b);
        const std::uint32_t w = b.u32(), h = b.u32();
        if (w == 0 || h == 0)
            throw DecodeError{"no pixels"};
        // Multiplied in 64 bits, where two 32-bit sides cannot overflow. As neither side is 0, the
        // limit also bounds each side alone.
        if (std::uint64_t(w) * h > std::uint64_t(maxPicturePixels))
            throw DecodeError{"dimensions too large"};
        width = int(w);
        height = int(h);
    }

    std::vector<std::uint8_t> gridDescriptor(std::uint32_t id) const
    {
        Coded where;
        locate(id, where);
        // Four bytes of version, flags, rows and columns, then two sides of 2 or 4 bytes each,
        // make 8 or 12. Checking first also keeps itemData from allocating more than that.
        if (where.bytes < 8 || where.bytes > 12)
            damaged();
        return itemData(src, file, where);
    }

    // An item that is not a grid becomes an image of one tile with that tile's size, so callers
    // can treat both kinds through the tiles.
    Image image(std::uint32_t id) const
    {
        Image img;
        if (typeOf(id) != fourcc("grid")) {
            img.tiles.push_back(coded(id));
            img.width = img.tiles[0].width;
            img.height = img.tiles[0].height;
            return img;
        }
        img.grid = true;
        const std::vector<std::uint8_t> d = gridDescriptor(id);
        Cursor g{d.data(), d.size(), 0};
        if (g.u8() != 0)
            unsupported();
        const bool wide = g.u8() & 1;
        // Rows and columns are stored less one: a byte of 7 means 8.
        img.rows = int(g.u8()) + 1;
        img.columns = int(g.u8()) + 1;
        const std::uint32_t w = wide ? g.u32() : g.u16(), h = wide ? g.u32() : g.u16();
        if (w == 0 || h == 0)
            throw DecodeError{"no pixels"};
        if (std::uint64_t(w) * h > std::uint64_t(maxPicturePixels))
            throw DecodeError{"dimensions too large"};
        img.width = int(w);
        img.height = int(h);
        // Preset to the grid's own size, so the comparison passes when no separate size is stated
        // and fails only when one disagrees.
        int statedW = img.width, statedH = img.height;
        readSize(id, statedW, statedH, false);
        if (statedW != img.width || statedH != img.height)
            damaged();
        // Checked before the tiles are gone through, since each one costs a parse of its
        // configuration.
        if (std::size_t(img.rows) * std::size_t(img.columns) > maxGridTiles)
            throw DecodeError{"a grid of more tiles than this program reads"};
        const std::vector<std::uint32_t> tiles = referenced(fourcc("dimg"), id);
        if (tiles.size() != std::size_t(img.rows) * std::size_t(img.columns))
            throw DecodeError{"a grid of " + std::to_string(img.columns) + " x " + std::to_string(img.rows)
                              + " tiles names " + std::to_string(tiles.size())};
        for (const std::uint32_t t : tiles) {
            img.tiles.push_back(coded(t));
            const Coded& c = img.tiles.back();
            const Coded& first = img.tiles.front();
            if (c.width != first.width || c.height != first.height || c.sps.chroma != first.sps.chroma
                || c.sps.bits != first.sps.bits)
                throw DecodeError{"the tiles of a grid differ in size or format"};
        }
        // The tiles cover the picture, the last column and row cut by it.
        const std::int64_t tw = img.tileWidth(), th = img.tileHeight();
        // For a picture 4032 wide with tiles of 512, 8 columns fit: 4096 covers it and 7 columns,
        // 3584, do not. A ninth column would start at 4096, wholly outside, and is refused.
        if (tw * img.columns < img.width || tw * (img.columns - 1) >= img.width || th * img.rows < img.height
            || th * (img.rows - 1) >= img.height)
            throw DecodeError{"the tiles of a grid do not cover its picture"};
        return img;
    }

    bool isAlpha(std::uint32_t id) const
    {
        const Box* auxc = property(id, fourcc("auxC"));
        if (!auxc)
            return false;
        Cursor b = auxc->body;
        fullBox(b);
        // strnlen stops at the terminator or at the end of the box, so a name without a terminator
        // is not read beyond its body.
        const std::string urn(reinterpret_cast<const char*>(b.here()),
                              strnlen(reinterpret_cast<const char*>(b.here()), b.left()));
        return urn == "urn:mpeg:hevc:2015:auxid:1" || urn == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
    }
};

// The turn that brings the stored picture upright, from the primary's
// rotations and mirrorings in the order they are associated with it: each a
// matrix on (x, y), y down, composed as they come.
struct Matrix {
    int a = 1, b = 0, c = 0, d = 1;
    // This matrix first, then n, which is the product n times this. The order matters: turning
    // then mirroring differs from mirroring then turning.
    Matrix then(const Matrix& n) const
    {
        return {n.a * a + n.b * c, n.a * b + n.b * d, n.c * a + n.d * c, n.c * b + n.d * d};
    }
    bool operator==(const Matrix&) const = default;
};

// With y pointing down, clockwise takes (1, 0), right, to (0, 1), down. mirrorX swaps left and
// right, flipY top and bottom.
constexpr Matrix clockwise{0, -1, 1, 0}, mirrorX{-1, 0, 0, 1}, flipY{1, 0, 0, -1};

// Qt's turns: mirrored, flipped, then a quarter clockwise, as their flags say.
Matrix matrixOf(QImageIOHandler::Transformations t)
{
    Matrix m;
    if (t & QImageIOHandler::TransformationMirror)
        m = m.then(mirrorX);
    if (t & QImageIOHandler::TransformationFlip)
        m = m.then(flipY);
    if (t & QImageIOHandler::TransformationRotate90)
        m = m.then(clockwise);
    return m;
}

// Reduces any run of turns and mirrorings to one matrix, then looks for the Qt flags that give the
// same one. One anticlockwise quarter followed by mirrorX gives {0, -1, -1, 0}, which matches
// mirror plus quarter turn.
QImageIOHandler::Transformations turnOf(const Builder& b, std::uint32_t id)
{
    Matrix m;
    const auto it = b.m.associations.find(id);
    if (it != b.m.associations.end())
        for (const int i : it->second) {
            if (std::size_t(i) >= b.m.properties.size())
                damaged();
            const Box& p = b.m.properties[std::size_t(i)];
            Cursor c = p.body;
            if (p.type == fourcc("irot")) {
                // Anticlockwise quarters: three clockwise ones each.
                const int quarters = int(c.u8() & 3);
                // The outer remainder makes 0 quarters give 0 steps instead of 4; 1 quarter gives
                // 3.
                for (int q = 0; q < (4 - quarters) % 4; ++q)
                    m = m.then(clockwise);
            } else if (p.type == fourcc("imir")) {
                m = m.then(c.u8() & 1 ? mirrorX : flipY);
            }
        }
    // The three flags give eight different matrices, and the steps above cannot lead outside those
    // eight, so one of them matches.
    for (int t = 0; t < 8; ++t)
        if (matrixOf(QImageIOHandler::Transformations(t)) == m)
            return QImageIOHandler::Transformations(t);
    return QImageIOHandler::TransformationNone;
}

// Takes the first nclx colour property and passes over colr boxes of other kinds. Indexes are used
// unchecked here: turnOf must have run for the same id first, as it checks every one.
void readColour(const Builder& b, std::uint32_t id, File& f)
{
    const auto it = b.m.associations.find(id);
    if (it == b.m.associations.end())
        return;
    for (const int i : it->second) {
        const Box& p = b.m.properties[std::size_t(i)];
        if (p.type != fourcc("colr"))
            continue;
        Cursor c = p.body;
        if (c.u32() != fourcc("nclx"))
            continue;
        c.skip(4);  // primaries and transfer: the picture is shown as coded
        f.colour.matrix = int(c.u16());
        f.colour.fullRange = c.u8() & 0x80;
        f.hasColour = true;
        return;
    }
}

// The meta box, found among the top-level boxes by their headers alone.
std::vector<std::uint8_t> metaBox(const ByteSource& src)
{
    std::uint64_t at = 0;
    const std::uint64_t total = src.size();
    // Walks from box to box by size, so picture data lying before the meta box is never read. The
    // count limit ends the walk in a file made of very many tiny boxes.
    for (std::size_t n = 0; n < maxTopLevelBoxes && at < total; ++n) {
        std::uint8_t head[16];
        if (total - at < 8)
            throw DecodeError{"the file ends too soon"};
        bytes::readExactly(src, at, head, 8);
        std::uint64_t size = bytes::be32(head), header = 8;
        if (size == 1) {
            if (total - at < 16)
                throw DecodeError{"the file ends too soon"};
            bytes::readExactly(src, at + 8, head + 8, 8);
            size = std::uint64_t(bytes::be32(head + 8)) << 32 | bytes::be32(head + 12);
            header = 16;
        } else if (size == 0) {
            size = total - at;
        }
        // Besides guarding the subtraction below, this makes each step move forward by at least a
        // header.
        if (size < header)
            damaged();
        // Compared with what remains, as at + size could wrap for a 64-bit size.
        if (size > total - at)
            throw DecodeError{"the file ends too soon"};
        if (std::memcmp(head + 4, "meta", 4) == 0) {
            // Tested before the allocation, whose size comes straight from the file.
            if (size - header > maxMetaBytes)
                throw DecodeError{"the boxes before the picture data run on further than any real file's"};
            std::vector<std::uint8_t> meta(std::size_t(size - header));
            bytes::readExactly(src, at + header, meta.data(), meta.size());
            return meta;
        }
        at += size;
    }
    throw DecodeError{"no picture in the file"};
}

}

Sps parseSps(const std::uint8_t* nal, std::size_t size)
{
    // Two header bytes and at least one of content. The type is the six bits below the top one:
    // 0x42 >> 1 is 33.
    if (size < 3 || (nal[0] >> 1 & 0x3f) != 33)
        throw DecodeError{"the picture's parameters are damaged"};
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(size);
    int zeros = 0;
    for (std::size_t i = 2; i < size; ++i) {
        // Undoes the escaping of NAL data: a 3 after two zeros was put in by the encoder, so 00 00
        // 03 01 becomes 00 00 01. Left in, it would shift every field after it.
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    Bits b{rbsp};
    b.u(4);
    const int subLayers = int(b.u(3));
    b.u(1);
    skipProfileTierLevel(b, subLayers);
    b.ue();
    Sps s;
    const std::uint32_t chroma = b.ue();
    if (chroma > 3)
        throw DecodeError{"the picture's parameters are damaged"};
    s.chroma = int(chroma);
    // The extra bit exists only when chroma is 3; the short circuit keeps it from being read
    // otherwise, which would put all later fields one bit off.
    if (chroma == 3 && b.u(1))
        throw DecodeError{"a HEIF feature this program does not read"};  // colour planes coded apart
    const std::uint32_t w = b.ue(), h = b.ue();
    // 64 bits, since the sum of two 32-bit cuts, doubled, can exceed 32.
    std::uint64_t left = 0, right = 0, top = 0, bottom = 0;
    if (b.u(1)) {
        left = b.ue(), right = b.ue(), top = b.ue(), bottom = b.ue();
    }
    // Cuts are counted in chroma samples: 2 pixels each way for chroma 1, 2 across and 1 down for
    // chroma 2, and single pixels otherwise. A height of 1088 with a bottom cut of 4 at chroma 1
    // gives 1080.
    const std::uint64_t unitX = chroma == 1 || chroma == 2 ? 2 : 1, unitY = chroma == 1 ? 2 : 1;
    const std::uint64_t cutX = (left + right) * unitX, cutY = (top + bottom) * unitY;
    if (w == 0 || h == 0 || cutX >= w || cutY >= h)
        throw DecodeError{"the picture's parameters are damaged"};
    // Held to INT32_MAX so the conversion to int cannot turn negative.
    s.width = int(std::min<std::uint64_t>(w - cutX, INT32_MAX));
    s.height = int(std::min<std::uint64_t>(h - cutY, INT32_MAX));
    s.bits = int(b.ue()) + 8;
    s.chromaBits = int(b.ue()) + 8;
    if (s.bits > 12 || s.chromaBits != s.bits)
        throw DecodeError{"a HEIF feature this program does not read"};
    return s;
}

File readFile(const ByteSource& src)
{
    // Must stay alive to the end of this function: the cursors in m point into it, and what the
    // File keeps is copied out.
    const std::vector<std::uint8_t> metaBytes = metaBox(src);
    const Meta m = readMeta(Cursor{metaBytes.data(), metaBytes.size(), 0});
    File f;
    if (m.hasIdat)
        f.idat.assign(m.idat.p, m.idat.p + m.idat.size);
    // Holds f by reference and sees it change, so idat is filled just above, before image() may
    // need it for a grid.
    const Builder b{src, m, f};
    f.primary = b.image(m.primary);
    f.turn = turnOf(b, m.primary);
    readColour(b, m.primary, f);
    // An auxl reference goes from the auxiliary item to the picture it belongs to. The first one
    // that names the primary and is marked as alpha is taken; depth maps and the like are passed
    // over.
    for (const Reference& r : m.references) {
        if (r.type != fourcc("auxl") || std::find(r.to.begin(), r.to.end(), m.primary) == r.to.end()
            || !b.isAlpha(r.from))
            continue;
        f.alpha = b.image(r.from);
        if (f.alpha->width != f.primary.width || f.alpha->height != f.primary.height)
            throw DecodeError{"the picture's transparency differs from it in size"};
        // This reference runs the other way, from the picture to its alpha item.
        const std::vector<std::uint32_t> prem = b.referenced(fourcc("prem"), m.primary);
        f.premultiplied = std::find(prem.begin(), prem.end(), r.from) != prem.end();
        break;
    }
    return f;
}

// Compares what the SPS says with what the container says, for each tile of the picture and of its
// alpha. readFile does not call it, so a File can exist that would fail here.
void checkCoded(const File& f)
{
    for (const Image* img : {&f.primary, f.alpha ? &*f.alpha : nullptr}) {
        if (!img)
            continue;
        for (const Coded& c : img->tiles) {
            if (c.sps.width != c.width || c.sps.height != c.height)
                throw DecodeError{"the picture's coded size (" + std::to_string(c.sps.width) + " x "
                                  + std::to_string(c.sps.height) + ") differs from its stated size ("
                                  + std::to_string(c.width) + " x " + std::to_string(c.height) + ")"};
            // A coded picture is never much larger than its samples uncompressed.
            const std::uint64_t samples = std::uint64_t(c.width) * std::uint64_t(c.height) * (c.sps.chroma == 0 ? 1 : 3)
                * (c.sps.bits > 8 ? 2 : 1);
            // The limit is twice the raw size plus 1 MiB, with chroma counted in full: a 512 x 512
            // tile of 8 bits in colour has 786432 bytes of samples and may take 2621440.
            if (c.bytes > samples * 2 + (std::uint64_t(1) << 20))
                throw DecodeError{"an image's data is larger than any picture of its size"};
        }
    }
}

// Joins an item's extents in order into one buffer. item.bytes must be the sum of the extent
// lengths, as locate() makes it, or the copies would not fit. Nothing here limits the allocation,
// so large items need checking beforehand.
std::vector<std::uint8_t> itemData(const ByteSource& src, const File& file, const Coded& item)
{
    std::vector<std::uint8_t> data(std::size_t(item.bytes));
    std::size_t at = 0;
    for (const Extent& e : item.extents) {
        if (item.inIdat) {
            if (e.offset > file.idat.size() || e.length > file.idat.size() - e.offset)
                throw DecodeError{"the file ends too soon"};
            std::memcpy(data.data() + at, file.idat.data() + e.offset, std::size_t(e.length));
        } else {
            bytes::readExactly(src, e.offset, data.data() + at, std::size_t(e.length));
        }
        at += std::size_t(e.length);
    }
    return data;
}

}
