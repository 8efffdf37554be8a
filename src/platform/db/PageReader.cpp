// Reads table rows from a data file's pages by the SQLite file format. The rules used:
// - the header (the first 100 bytes of page 1): "SQLite format 3\0" at 0; the page size at 16 (two
//   bytes, big-endian, 1 meaning 65536, a power of two from 512); reserved bytes at the end of each
//   page at 20, the usable size U being the page size less them; the first freelist trunk page at 32
//   and the number of free pages at 36; the user version at 60;
// - b-tree pages: the page header at 0 (at 100 on page 1): its type (0x05 an interior page of a table,
//   0x0D a leaf of a table, 0x02 and 0x0A those of an index), the number of cells at 3, the start of
//   the cell content at 5 (0 meaning 65536), the right-most child of an interior page at 8; the
//   header is 8 bytes on a leaf and 12 on an interior page, and the cell pointers (two bytes each)
//   follow it;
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
#include "platform/db/PageReader.h"

#include <QFile>
#include <QSet>

#include <cstring>
#include <optional>

namespace db::pages {

namespace {

constexpr quint8 InteriorTable = 0x05;
constexpr quint8 LeafTable = 0x0D;
constexpr quint8 InteriorIndex = 0x02;
constexpr quint8 LeafIndex = 0x0A;

quint64 bigEndian(const uchar* p, int bytes) {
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
std::optional<QVariantList> decodeRecord(const QByteArray& payload) {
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
        if (size > payload.size() - body)
            return std::nullopt;
        const uchar* v = p + body;
        if (t == 0) {
            values << QVariant();
        } else if (t <= 6) {
            const int bits = int(size) * 8;
            quint64 n = bigEndian(v, int(size));
            if (bits < 64 && (n >> (bits - 1)) & 1)
                n |= ~quint64(0) << bits; // sign extension
            values << QVariant(qint64(n));
        } else if (t == 7) {
            const quint64 bits = bigEndian(v, 8);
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
    if (body != payload.size())
        return std::nullopt;
    return values;
}

class Reader {
public:
    Reader(const uchar* data, qint64 size) : m_data(data), m_size(size) {}

    File read() {
        File file;
        const bool header = m_size >= 100 && std::memcmp(m_data, "SQLite format 3\0", 16) == 0;
        m_pageSize = header ? headerPageSize() : 0;
        if (m_pageSize == 0 || m_size < m_pageSize)
            m_pageSize = triedPageSize();
        if (m_pageSize == 0)
            return file;
        const quint32 reserved = header ? m_data[20] : 0;
        m_usable = m_pageSize - reserved >= 480 ? m_pageSize - reserved : m_pageSize;
        m_pages = quint32(m_size / m_pageSize);
        file.pageSize = m_pageSize;
        file.pages = m_pages;
        if (header) {
            file.userVersion = qint32(bigEndian(m_data + 60, 4));
            readFreelist(quint32(bigEndian(m_data + 32, 4)));
        }
        for (quint32 n = 1; n <= m_pages; ++n) {
            if (m_free.contains(n) || !plausible(n))
                continue;
            const uchar* p = page(n) + headerAt(n);
            if (p[0] == InteriorTable)
                readInterior(n);
            else if (p[0] == LeafTable)
                file.leaves << readLeaf(n);
        }
        for (Leaf& leaf : file.leaves) {
            leaf.root = rootOf(leaf.page);
            m_unread.insert(leaf.page, leaf.unread);
        }
        for (const Leaf& leaf : std::as_const(file.leaves)) {
            if (!file.wholeTrees.contains(leaf.root)) {
                QSet<quint32> seen;
                file.wholeTrees.insert(leaf.root, whole(leaf.root, seen));
            }
        }
        return file;
    }

private:
    const uchar* m_data;
    qint64 m_size;
    quint32 m_pageSize = 0;
    quint32 m_usable = 0;
    quint32 m_pages = 0;
    QSet<quint32> m_free;
    QHash<quint32, quint32> m_parent;          // child page -> the interior page that points to it
    QHash<quint32, QList<quint32>> m_children; // interior page -> its children
    QHash<quint32, int> m_unread;              // leaf page -> cells not read

    static quint32 headerAt(quint32 n) { return n == 1 ? 100 : 0; }

    const uchar* page(quint32 n) const { return m_data + qint64(n - 1) * m_pageSize; }

    quint32 headerPageSize() const {
        quint32 size = quint32(bigEndian(m_data + 16, 2));
        if (size == 1)
            size = 65536;
        return size >= 512 && size <= 65536 && (size & (size - 1)) == 0 ? size : 0;
    }

    // With no page size in the header, the size under which most pages read as b-tree pages.
    quint32 triedPageSize() {
        quint32 best = 0;
        int bestCount = 0;
        for (const quint32 size : {4096u, 1024u, 2048u, 8192u, 16384u, 32768u, 65536u, 512u}) {
            m_pageSize = m_usable = size;
            m_pages = quint32(m_size / size);
            int count = 0;
            for (quint32 n = 2; n <= m_pages; ++n)
                count += plausible(n) ? 1 : 0;
            if (count > bestCount) {
                best = size;
                bestCount = count;
            }
        }
        return best;
    }

    // Whether page n holds a b-tree page header whose cell pointers all lie in the page.
    bool plausible(quint32 n) const {
        const quint32 h = headerAt(n);
        if (h + 12 > m_usable)
            return false;
        const uchar* p = page(n);
        const quint8 type = p[h];
        if (type != InteriorTable && type != LeafTable && type != InteriorIndex && type != LeafIndex)
            return false;
        const quint32 cells = quint32(bigEndian(p + h + 3, 2));
        const quint32 pointers = h + (type == LeafTable || type == LeafIndex ? 8 : 12);
        quint32 content = quint32(bigEndian(p + h + 5, 2));
        if (content == 0)
            content = 65536;
        if (pointers + 2 * cells > m_usable || (cells > 0 && content < pointers + 2 * cells) ||
            content > m_usable)
            return false;
        for (quint32 i = 0; i < cells; ++i) {
            const quint32 at = quint32(bigEndian(p + pointers + 2 * i, 2));
            if (at < pointers + 2 * cells || at >= m_usable)
                return false;
        }
        return true;
    }

    void readFreelist(quint32 trunk) {
        while (trunk >= 2 && trunk <= m_pages && !m_free.contains(trunk)) {
            m_free.insert(trunk);
            const uchar* p = page(trunk);
            const quint32 listed = quint32(bigEndian(p + 4, 4));
            if (listed > m_usable / 4 - 2)
                return;
            for (quint32 i = 0; i < listed; ++i) {
                const quint32 leaf = quint32(bigEndian(p + 8 + 4 * i, 4));
                if (leaf >= 2 && leaf <= m_pages)
                    m_free.insert(leaf);
            }
            trunk = quint32(bigEndian(p, 4));
        }
    }

    void readInterior(quint32 n) {
        const uchar* p = page(n);
        const quint32 h = headerAt(n);
        const quint32 cells = quint32(bigEndian(p + h + 3, 2));
        QList<quint32> children;
        for (quint32 i = 0; i < cells; ++i) {
            const quint32 at = quint32(bigEndian(p + h + 12 + 2 * i, 2));
            if (at + 4 <= m_usable)
                children << quint32(bigEndian(p + at, 4));
        }
        children << quint32(bigEndian(p + h + 8, 4));
        for (const quint32 child : std::as_const(children)) {
            if (child >= 2 && child <= m_pages && child != n && !m_parent.contains(child))
                m_parent.insert(child, n);
        }
        m_children.insert(n, children);
    }

    Leaf readLeaf(quint32 n) {
        Leaf leaf;
        leaf.page = n;
        const uchar* p = page(n);
        const uchar* end = p + m_usable;
        const quint32 h = headerAt(n);
        const quint32 cells = quint32(bigEndian(p + h + 3, 2));
        for (quint32 i = 0; i < cells; ++i) {
            const quint32 at = quint32(bigEndian(p + h + 8 + 2 * i, 2));
            std::optional<Row> row = readCell(p + at, end);
            if (row)
                leaf.rows << *row;
            else
                ++leaf.unread;
        }
        return leaf;
    }

    std::optional<Row> readCell(const uchar* cell, const uchar* end) const {
        int at = 0;
        const std::optional<quint64> size = varint(cell, end, at);
        const std::optional<quint64> rowid = varint(cell + at, end, at);
        if (!size || !rowid || *size > quint64(m_pages) * m_usable)
            return std::nullopt;
        const quint64 u = m_usable;
        const quint64 x = u - 35;
        quint64 local = *size;
        if (*size > x) {
            const quint64 m = ((u - 12) * 32 / 255) - 23;
            const quint64 k = m + ((*size - m) % (u - 4));
            local = k <= x ? k : m;
        }
        const uchar* start = cell + at;
        if (start + local + (local < *size ? 4 : 0) > end)
            return std::nullopt;
        QByteArray payload(reinterpret_cast<const char*>(start), int(local));
        if (local < *size) {
            quint32 next = quint32(bigEndian(start + local, 4));
            QSet<quint32> chain;
            while (quint64(payload.size()) < *size) {
                if (next < 2 || next > m_pages || m_free.contains(next) || chain.contains(next))
                    return std::nullopt;
                chain.insert(next);
                const uchar* o = page(next);
                const quint64 take = qMin<quint64>(u - 4, *size - quint64(payload.size()));
                payload.append(reinterpret_cast<const char*>(o + 4), int(take));
                next = quint32(bigEndian(o, 4));
            }
        }
        std::optional<QVariantList> values = decodeRecord(payload);
        if (!values)
            return std::nullopt;
        return Row{qint64(*rowid), *values};
    }

    // The page at the top of the chain of interior pages above n.
    quint32 rootOf(quint32 n) const {
        QSet<quint32> seen;
        while (m_parent.contains(n) && !seen.contains(n)) {
            seen.insert(n);
            n = m_parent.value(n);
        }
        return n;
    }

    // Every page under n was read as a page of a table's tree, and every cell of its leaves whole.
    bool whole(quint32 n, QSet<quint32>& seen) const {
        if (seen.contains(n))
            return false;
        seen.insert(n);
        if (m_unread.contains(n))
            return m_unread.value(n) == 0;
        if (!m_children.contains(n))
            return false;
        for (const quint32 child : m_children.value(n)) {
            if (child < 2 || child > m_pages || !whole(child, seen))
                return false;
        }
        return true;
    }
};

} // namespace

File readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = f.size();
    if (size <= 0)
        return {};
    if (const uchar* mapped = f.map(0, size))
        return Reader(mapped, size).read();
    const QByteArray bytes = f.readAll();
    return Reader(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()).read();
}

} // namespace db::pages
