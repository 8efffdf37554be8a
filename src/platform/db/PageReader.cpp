// Reads table rows from a data file's pages by the SQLite file format. The header's rules are in
// FileHeader.h; the rest used here:
// - b-tree pages: the page header at 0 (at 100 on page 1): its type (0x05 an interior page of a table,
//   0x0D a leaf of a table, 0x02 and 0x0A those of an index), the number of cells at 3, the start of
//   the cell content at 5 (0 meaning 65536), the right-most child of an interior page at 8; the
//   header is 8 bytes on a leaf and 12 on an interior page, and the cell pointers (two bytes each)
//   follow it. Cells lie in the usable part of the page: the page size U less the bytes the header
//   reserves at the end of each page;
// - a cell of an interior table page: a four-byte left child and a varint key; a cell of a table
//   leaf: the payload's size P (varint), the rowid (varint), the payload's first bytes on the page and,
//   when P > X = U-35, the number of its first overflow page. Then M = ((U-12)*32/255)-23 and
//   K = M+((P-M)%(U-4)); the page holds K bytes when K <= X, else M;
// - an overflow page: the next overflow page's number (0 on the last), then U-4 bytes of payload;
// - a freelist trunk page: the next trunk's number, the number L of leaf pages it lists, and L page
//   numbers. Free pages keep what deleted rows held, so they are never read;
// - a record: a varint header size (counting itself), one varint serial type per column, then the
//   values: 0 NULL; 1, 2, 3, 4, 6, 8 byte big-endian two's complement integers for types 1 to 6;
//   7 a big-endian IEEE 754 double; 8 and 9 the integers 0 and 1; N >= 12 even a blob of (N-12)/2
//   bytes; N >= 13 odd a text of (N-13)/2 bytes;
// - a varint is 1 to 9 bytes, big-endian, seven bits from each of the first eight bytes (whose high
//   bit says that another follows) and all eight bits of a ninth.
// The program writes every data file in UTF-8, so texts are read as UTF-8 whatever the header's
// encoding field (byte 56) says: a damaged header is what brings a file here.
//
// A damaged file's bytes are trusted for nothing: each cell is read on its own (one bad cell pointer
// loses that cell, not its page), trees are never walked by recursion (the leaves are found by a scan
// of the pages, their roots by following a map of parents), an overflow page serves one cell only, and
// every loop is bounded by the number of pages or the size of a page.
#include "platform/db/PageReader.h"

#include "platform/db/FileHeader.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace db::pages {

namespace {

constexpr quint8 InteriorTable = 0x05;
constexpr quint8 LeafTable = 0x0D;
constexpr quint8 InteriorIndex = 0x02;
constexpr quint8 LeafIndex = 0x0A;

// What is known of each page, a byte per page.
enum PageFlag : quint8 {
    Free = 1,          // listed by the freelist
    TableInterior = 2, // an interior page of a table's tree
    TableLeaf = 4,     // a leaf page of a table's tree
    IndexPage = 8,     // a page of an index's tree
    Flawed = 16,       // an interior page with a child that could not be read, or a leaf with unread cells
    Overflow = 32,     // used by the overflow chain of a cell read in the current pass
    OnPath = 64,       // being walked up to its root
};

quint32 be(const uchar* p, int bytes) {
    return header::bigEndian(p, bytes);
}

quint64 be64(const uchar* p, int bytes) {
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// A varint at p, not reading at or past end; its length is added to at.
std::optional<quint64> varint(const uchar* p, const uchar* end, int& at) {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p + i >= end)
            return std::nullopt;
        if (i == 8) {
            v = (v << 8) | p[i];
            at += 9;
            return v;
        }
        v = (v << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80)) {
            at += i + 1;
            return v;
        }
    }
    return std::nullopt;
}

// The values of a record, or nullopt when its header and body do not make up exactly the payload.
// With a total larger than the payload, the payload is the record's first bytes, its overflow chain
// having broken off: the header must lie whole in them and its sizes add up to the total; the values
// that lie wholly in those bytes are given, the others null.
std::optional<QVariantList> decodeRecord(const QByteArray& payload, qint64 total = -1) {
    if (total < 0)
        total = payload.size();
    const auto* p = reinterpret_cast<const uchar*>(payload.constData());
    const uchar* end = p + payload.size();
    int at = 0;
    const std::optional<quint64> headerSize = varint(p, end, at);
    if (!headerSize || *headerSize > quint64(payload.size()) || *headerSize < quint64(at))
        return std::nullopt;
    QList<quint64> types;
    while (at < int(*headerSize)) {
        const std::optional<quint64> t = varint(p + at, p + *headerSize, at);
        if (!t)
            return std::nullopt;
        types << *t;
    }
    QVariantList values;
    values.reserve(types.size());
    qint64 body = qint64(*headerSize);
    for (const quint64 t : std::as_const(types)) {
        static const int intBytes[] = {0, 1, 2, 3, 4, 6, 8};
        qint64 size = 0;
        if (t >= 1 && t <= 6)
            size = intBytes[t];
        else if (t == 7)
            size = 8;
        else if (t == 10 || t == 11)
            return std::nullopt;
        else if (t >= 12)
            size = qint64((t - 12 - (t & 1)) / 2);
        if (size < 0 || size > total - body)
            return std::nullopt;
        const uchar* v = p + body;
        if (size > payload.size() - body) {
            values << QVariant();
        } else if (t == 0) {
            values << QVariant();
        } else if (t <= 6) {
            const int bits = int(size) * 8;
            quint64 n = be64(v, int(size));
            if (bits < 64 && (n >> (bits - 1)) & 1)
                n |= ~quint64(0) << bits; // sign extension
            values << QVariant(qint64(n));
        } else if (t == 7) {
            const quint64 bits = be64(v, 8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            values << QVariant(d);
        } else if (t == 8 || t == 9) {
            values << QVariant(qint64(t - 8));
        } else if (t & 1) {
            values << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(v), int(size)));
        } else {
            values << QVariant(QByteArray(reinterpret_cast<const char*>(v), int(size)));
        }
        body += size;
    }
    if (body != total)
        return std::nullopt;
    return values;
}

quint32 headerAt(quint32 n) {
    return n == 1 ? header::Size : 0;
}

} // namespace

struct Reader::Impl {
    QFile file;
    qint64 size = 0;
    quint32 pageSize = 0;
    quint32 usable = 0;
    quint32 pages = 0;
    qint64 userVersion = 0;
    std::vector<quint8> flags;   // by page number (0 unused)
    std::vector<quint32> parent; // the interior page that leads to each page; 0 when none does
    std::vector<quint32> roots;  // memo of rootOf; 0 when not yet worked out
    QHash<quint32, bool> wholeTrees;
    QHash<quint32, int> unreadPages;
    QHash<quint32, int> lostChildren; // interior page -> children it names that are no page of the file
    QByteArray chunk;                 // the pages of a scan
    QByteArray overflow;              // one overflow page
    std::vector<quint32> chain;

    explicit Impl(const QString& path) : file(path) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return;
        size = file.size();
        QByteArray first(header::Size, '\0');
        const bool whole = size >= header::Size && file.read(first.data(), header::Size) == header::Size;
        const auto* h = reinterpret_cast<const uchar*>(first.constData());
        const bool sound = whole && header::hasMagic(h, header::Size);
        pageSize = sound ? header::pageSize(h) : 0;
        pageSize = votedPageSize(pageSize != 0 && size >= pageSize ? pageSize : 0);
        if (pageSize == 0)
            return;
        pages = quint32(qMin<qint64>(size / pageSize, 0xFFFFFFFEu));
        flags.assign(size_t(pages) + 1, 0);
        parent.assign(size_t(pages) + 1, 0);
        roots.assign(size_t(pages) + 1, 0);
        usable = pageSize;
        if (sound) {
            userVersion = header::userVersion(h);
            readFreelist(header::firstFreelistTrunk(h), header::freePages(h));
        }
        scan([&](quint32 n, const uchar* p) {
            if (flags[n] & Free)
                return;
            const quint8 type = p[headerAt(n)];
            if (!soundHeader(n, p, pageSize))
                return;
            if (type == InteriorTable)
                flags[n] |= TableInterior;
            else if (type == LeafTable)
                flags[n] |= TableLeaf;
            else
                flags[n] |= IndexPage;
        });
        if (sound)
            usable = votedUsable(pageSize - header::reservedBytes(h, pageSize));
        mapParents();
        file.close(); // each pass opens it again: the file is held only while it is read
    }

    // Whether page n (its bytes at p) begins with a b-tree page header whose cell pointers lie in the
    // usable part of a page; the cells themselves are checked one by one when they are read.
    static bool soundHeader(quint32 n, const uchar* p, quint32 usable) {
        const quint32 h = headerAt(n);
        const quint8 type = p[h];
        if (type != InteriorTable && type != LeafTable && type != InteriorIndex && type != LeafIndex)
            return false;
        const quint32 cells = be(p + h + 3, 2);
        const quint32 pointers = h + (type == LeafTable || type == LeafIndex ? 8 : 12);
        return pointers + 2 * cells <= usable;
    }

    // Reads count pages from first into chunk; false when the file gives fewer bytes.
    bool readPages(quint32 first, quint32 count, QByteArray& into) {
        into.resize(qsizetype(count) * pageSize);
        return file.seek(qint64(first - 1) * pageSize) && file.read(into.data(), into.size()) == into.size();
    }

    const uchar* readPage(quint32 n, QByteArray& into) {
        return readPages(n, 1, into) ? reinterpret_cast<const uchar*>(into.constData()) : nullptr;
    }

    // Calls f(n, bytes) for every page that can be read, in page order, a chunk of pages at a time.
    template <class F> void scan(F&& f) {
        const quint32 perChunk = qMax<quint32>(1, (1u << 20) / pageSize);
        for (quint32 first = 1; first <= pages;) {
            const quint32 count = qMin(perChunk, pages - first + 1);
            if (readPages(first, count, chunk)) {
                const auto* p = reinterpret_cast<const uchar*>(chunk.constData());
                for (quint32 i = 0; i < count; ++i)
                    f(first + i, p + qsizetype(i) * pageSize);
            } else {
                for (quint32 i = 0; i < count; ++i) { // a page that cannot be read loses only itself
                    if (const uchar* p = readPage(first + i, chunk))
                        f(first + i, p);
                }
            }
            first += count;
        }
    }

    // The page size under which most pages read as b-tree pages whose cell pointers all lie in the
    // page, each size tried on the same bytes: blocks of 64 KiB (a whole number of pages of every
    // size), the whole file where the header gives no size, else a sample of blocks spread over it.
    // The header's size is kept unless another reads clearly more pages: a possible size that damage
    // set in the header finds only some of the pages (or none), as their starts rarely fall where
    // that size puts them.
    quint32 votedPageSize(quint32 fromHeader) {
        static constexpr quint32 Candidates[] = {4096u, 1024u, 2048u, 8192u, 16384u, 32768u, 65536u, 512u};
        constexpr qint64 Block = 65536;
        constexpr qint64 SampleBlocks = 64;
        const qint64 blocks = (size + Block - 1) / Block;
        const qint64 sampled = fromHeader == 0 ? blocks : qMin(blocks, SampleBlocks);
        qint64 counts[std::size(Candidates)] = {};
        QByteArray buffer(int(Block), '\0');
        const auto* p = reinterpret_cast<const uchar*>(buffer.constData());
        for (qint64 i = 0; i < sampled; ++i) {
            const qint64 at = (sampled == blocks ? i : i * blocks / sampled) * Block;
            if (!file.seek(at))
                continue;
            const qint64 read = file.read(buffer.data(), Block);
            for (size_t c = 0; c < std::size(Candidates); ++c) {
                const quint32 candidate = Candidates[c];
                for (qint64 offset = 0; offset + candidate <= read; offset += candidate) {
                    const qint64 n = (at + offset) / candidate + 1;
                    if (n >= 2 && n <= 0xFFFFFFFEll && strictlyPlausible(quint32(n), p + offset, candidate))
                        ++counts[c];
                }
            }
        }
        size_t best = 0;
        for (size_t c = 1; c < std::size(Candidates); ++c) {
            if (counts[c] > counts[best])
                best = c;
        }
        if (fromHeader == 0)
            return counts[best] > 0 ? Candidates[best] : 0;
        const qint64 header = counts[std::find(std::begin(Candidates), std::end(Candidates), fromHeader) -
                                     std::begin(Candidates)];
        const bool clearlyBetter = counts[best] * 2 > header * 3 && counts[best] >= header + 2;
        return clearlyBetter ? Candidates[best] : fromHeader;
    }

    // Whether page n (its bytes at p) is a b-tree page whose content start and cell pointers all lie
    // where its header says.
    static bool strictlyPlausible(quint32 n, const uchar* p, quint32 usable) {
        if (!soundHeader(n, p, usable))
            return false;
        const quint32 h = headerAt(n);
        const quint8 type = p[h];
        const quint32 cells = be(p + h + 3, 2);
        const quint32 pointers = h + (type == LeafTable || type == LeafIndex ? 8 : 12) + 2 * cells;
        quint32 content = be(p + h + 5, 2);
        if (content == 0)
            content = 65536;
        if ((cells > 0 && content < pointers) || content > usable)
            return false;
        for (quint32 i = 0; i < cells; ++i) {
            const quint32 at = be(p + pointers - 2 * cells + 2 * i, 2);
            if (at < pointers || at >= usable)
                return false;
        }
        return true;
    }

    // Marks the trunk and leaf pages of the freelist, each page once. A trunk begins with the number of
    // the next, whose first byte is 0 in any file of fewer than 2^24 pages: a page that begins
    // otherwise (a table's page that a damaged pointer names) ends the list. A trunk whose count of
    // leaves is more than it can hold lists as many as the header still counts free; a count that
    // fits is taken as it is, whatever the header's count says.
    void readFreelist(quint32 trunk, quint32 listedFree) {
        quint32 left = listedFree <= pages ? listedFree : 0;
        const quint32 capacity = pageSize / 4 - 2;
        QByteArray buffer;
        while (trunk >= 2 && trunk <= pages && !(flags[trunk] & Free)) {
            const uchar* p = readPage(trunk, buffer);
            if (!p || (p[0] != 0 && pages < (1u << 24)))
                return;
            flags[trunk] |= Free;
            left -= qMin<quint32>(left, 1);
            quint32 listed = be(p + 4, 4);
            if (listed > capacity)
                listed = qMin(capacity, left);
            for (quint32 i = 0; i < listed; ++i) {
                const quint32 leaf = be(p + 8 + 4 * i, 4);
                if (leaf >= 2 && leaf <= pages && !(flags[leaf] & Free)) {
                    flags[leaf] |= Free;
                    left -= qMin<quint32>(left, 1);
                }
            }
            trunk = be(p, 4);
        }
    }

    // The usable size under which more cells of a sample of leaves read whole: the header's, unless
    // the page size alone reads more (a reserved-space byte that damage set, where the pages reserve
    // nothing).
    quint32 votedUsable(quint32 fromHeader) {
        if (fromHeader == pageSize)
            return pageSize;
        constexpr int SampleLeaves = 64;
        std::vector<quint32> sample;
        const quint32 leaves = quint32(std::count_if(
            flags.begin(), flags.end(), [](quint8 f) { return (f & TableLeaf) && !(f & Free); }));
        const quint32 step = qMax<quint32>(1, leaves / SampleLeaves);
        quint32 seen = 0;
        for (quint32 n = 1; n <= pages && sample.size() < size_t(SampleLeaves); ++n) {
            if ((flags[n] & TableLeaf) && seen++ % step == 0)
                sample.push_back(n);
        }
        const auto score = [&](quint32 candidate) {
            usable = candidate;
            int read = 0;
            QByteArray buffer;
            for (const quint32 n : sample) {
                if (const uchar* p = readPage(n, buffer)) {
                    Leaf leaf = readLeaf(n, p, false);
                    read += int(leaf.rows.size());
                }
            }
            return read;
        };
        const int headers = score(fromHeader);
        const int whole = score(pageSize);
        return whole > headers ? pageSize : fromHeader;
    }

    // Reads the interior pages' children into the map of parents. The first interior page, in page
    // order, to name a page is its parent; pages whose every cell pointer is sound name theirs first,
    // so that a page whose type byte damage made that of an interior page takes no page from its
    // parent. An interior page whose child cannot be read, or is another's, is flawed.
    void mapParents() {
        std::vector<quint32> doubtful;
        scan([&](quint32 n, const uchar* p) {
            if (!(flags[n] & TableInterior) || (flags[n] & Free))
                return;
            if (strictlyPlausible(n, p, usable))
                claimChildren(n, p);
            else
                doubtful.push_back(n);
        });
        QByteArray buffer;
        for (const quint32 n : doubtful) {
            if (const uchar* p = readPage(n, buffer))
                claimChildren(n, p);
            else
                flags[n] |= Flawed;
        }
    }

    void claimChildren(quint32 n, const uchar* p) {
        const quint32 h = headerAt(n);
        const quint32 cells = be(p + h + 3, 2);
        const quint32 pointers = h + 12 + 2 * cells;
        bool flawed = false;
        int lost = 0;
        const auto claim = [&](quint32 child) {
            if (child < 2 || child > pages || (flags[child] & Free))
                ++lost;
            else if (child != n && parent[child] == 0)
                parent[child] = n;
            else
                flawed = true;
        };
        for (quint32 i = 0; i < cells; ++i) {
            const quint32 at = be(p + h + 12 + 2 * i, 2);
            if (at < pointers || at + 4 > usable)
                ++lost;
            else
                claim(be(p + at, 4));
        }
        claim(be(p + h + 8, 4));
        if (lost > 0) {
            lostChildren.insert(n, lost);
            flawed = true;
        }
        if (flawed)
            flags[n] |= Flawed;
    }

    // The page at the top of the chain of interior pages above n: followed without recursion, each page
    // worked out once.
    quint32 rootOf(quint32 n) {
        if (roots[n] != 0)
            return roots[n];
        std::vector<quint32> path;
        quint32 at = n;
        quint32 root = 0;
        while (root == 0) {
            if (roots[at] != 0) {
                root = roots[at];
            } else if (flags[at] & OnPath) { // a loop of interior pages: it ends where it closes
                root = at;
            } else {
                flags[at] |= OnPath;
                path.push_back(at);
                if (parent[at] == 0)
                    root = at;
                else
                    at = parent[at];
            }
        }
        for (const quint32 p : path) {
            flags[p] &= quint8(~OnPath);
            roots[p] = root;
        }
        return root;
    }

    Leaf readLeaf(quint32 n, const uchar* p, bool claimOverflow) {
        Leaf leaf;
        leaf.page = n;
        const uchar* end = p + usable;
        const quint32 h = headerAt(n);
        const quint32 cells = be(p + h + 3, 2);
        const quint32 pointers = h + 8 + 2 * cells;
        leaf.rows.reserve(cells);
        for (quint32 i = 0; i < cells; ++i) {
            const quint32 at = be(p + h + 8 + 2 * i, 2);
            Cell cell;
            if (at >= pointers && at < usable)
                cell = readCell(p + at, end, claimOverflow);
            if (cell.read == Cell::Whole) {
                leaf.rows << std::move(cell.row);
            } else {
                ++leaf.unread;
                if (cell.read == Cell::Partly)
                    leaf.partial << std::move(cell.row);
            }
        }
        return leaf;
    }

    struct Cell {
        enum { Unread, Partly, Whole } read = Unread;
        Row row;
    };

    Cell readCell(const uchar* cell, const uchar* end, bool claimOverflow) {
        int at = 0;
        const std::optional<quint64> size = varint(cell, end, at);
        const std::optional<quint64> rowid = size ? varint(cell + at, end, at) : std::nullopt;
        if (!size || !rowid || *size > quint64(pages) * usable || *size > quint64(INT_MAX))
            return {};
        const quint64 u = usable;
        const quint64 x = u - 35;
        quint64 local = *size;
        if (*size > x) {
            const quint64 m = ((u - 12) * 32 / 255) - 23;
            const quint64 k = m + ((*size - m) % (u - 4));
            local = k <= x ? k : m;
        }
        const uchar* start = cell + at;
        if (local + (local < *size ? 4 : 0) > quint64(end - start))
            return {};
        QByteArray payload(reinterpret_cast<const char*>(start), int(local));
        chain.clear();
        const auto release = [&] {
            for (const quint32 c : chain)
                flags[c] &= quint8(~Overflow);
        };
        if (local < *size) {
            quint32 next = be(start + local, 4);
            while (quint64(payload.size()) < *size) {
                // a page of a chain is no tree's page, no free page, and no other cell's (nor this
                // cell's) overflow page: chains that share pages are not read again and again
                const bool usableAsOverflow =
                    next >= 2 && next <= pages && !(flags[next] & (Free | Overflow)) &&
                    !((flags[next] & (TableInterior | TableLeaf | IndexPage)) && pages < (1u << 24));
                const uchar* o = usableAsOverflow ? readPage(next, overflow) : nullptr;
                if (!o)
                    break;
                flags[next] |= Overflow;
                chain.push_back(next);
                const quint64 take = qMin<quint64>(u - 4, *size - quint64(payload.size()));
                payload.append(reinterpret_cast<const char*>(o + 4), int(take));
                next = be(o, 4);
            }
        }
        // A record whose chain broke off still gives the values on the pages read, where its header
        // agrees with its size. The pages walked stay this cell's, whether it read or not: a chain
        // shared by many cells is walked once.
        const bool whole = quint64(payload.size()) == *size;
        std::optional<QVariantList> values = decodeRecord(payload, qint64(*size));
        if (!claimOverflow)
            release();
        if (!values)
            return {};
        return {whole ? Cell::Whole : Cell::Partly, Row{qint64(*rowid), std::move(*values)}};
    }

    void forEachLeaf(const std::function<void(const Leaf&)>& visit) {
        wholeTrees.clear();
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return;
        for (quint8& f : flags)
            f &= quint8(~Overflow);
        for (quint32 n = 1; n <= pages; ++n) {
            if ((flags[n] & TableLeaf) && (flags[n] & Flawed)) // read again below
                flags[n] &= quint8(~Flawed);
        }
        scan([&](quint32 n, const uchar* p) {
            if (!(flags[n] & TableLeaf) || (flags[n] & Free))
                return;
            Leaf leaf = readLeaf(n, p, true);
            leaf.root = rootOf(n);
            if (leaf.unread > 0)
                flags[n] |= Flawed;
            wholeTrees.insert(leaf.root, true);
            visit(leaf);
        });
        file.close();
        // A tree is whole when each page under its head is a table's interior page whose children all
        // read, or a leaf whose cells all read. Its unread pages are those under it that are no
        // table's pages (lost, or free) and those its interior pages name that the file does not hold.
        unreadPages.clear();
        for (quint32 n = 1; n <= pages; ++n) {
            const quint8 f = flags[n];
            const bool head = parent[n] == 0 && ((f & TableInterior) || wholeTrees.contains(n));
            if (parent[n] == 0 && !head)
                continue;
            const quint32 root = rootOf(n);
            const bool page = !(f & Free) && (f & (TableInterior | TableLeaf));
            const int lost = (page ? 0 : 1) + ((f & TableInterior) ? lostChildren.value(n) : 0);
            if (lost > 0 || head)
                unreadPages[root] += lost;
            const auto tree = wholeTrees.find(root);
            if (tree != wholeTrees.end() && (!page || (f & Flawed)))
                *tree = false;
        }
    }
};

Reader::Reader(const QString& path) : d(std::make_unique<Impl>(path)) {}

Reader::~Reader() = default;

quint32 Reader::pageSize() const {
    return d->pageSize;
}

quint32 Reader::pages() const {
    return d->pages;
}

qint64 Reader::userVersion() const {
    return d->userVersion;
}

void Reader::forEachLeaf(const std::function<void(const Leaf&)>& visit) {
    if (d->pageSize != 0)
        d->forEachLeaf(visit);
}

const QHash<quint32, bool>& Reader::wholeTrees() const {
    return d->wholeTrees;
}

const QHash<quint32, int>& Reader::unreadPages() const {
    return d->unreadPages;
}

File readFile(const QString& path) {
    Reader reader(path);
    File file;
    file.pageSize = reader.pageSize();
    file.pages = reader.pages();
    file.userVersion = reader.userVersion();
    reader.forEachLeaf([&](const Leaf& leaf) { file.leaves << leaf; });
    file.wholeTrees = reader.wholeTrees();
    return file;
}

} // namespace db::pages
