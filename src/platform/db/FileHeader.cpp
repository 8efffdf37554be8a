/*
 * Decodes single fields from a database header's raw bytes and judges whether they are plausible.
 * Apart from hasMagic nothing checks a length, so callers must supply the full header. pageSize
 * and damage share one page-size test and so agree.
 */
#include "platform/db/FileHeader.h"

#include <cstring>

namespace db::header {

quint32 bigEndian(const uchar* p, int bytes) {
    quint32 v = 0;
    // Most significant byte first: 0x10, 0x00 gives 4096. Beyond four bytes the earliest would be
    // shifted out.
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool hasMagic(const uchar* bytes, qint64 size) {
    // Testing the size first keeps memcmp inside a short buffer.
    return size >= 16 && std::memcmp(bytes, "SQLite format 3\0", 16) == 0;
}

namespace {

quint32 rawPageSize(const uchar* header) {
    return bigEndian(header + 16, 2);
}

bool validPageSize(quint32 raw) {
    // Clearing the lowest set bit leaves zero for a power of two: 4096 & 4095 is 0, 1000 & 999 is
    // 992.
    return raw == 1 || (raw >= 512 && raw <= 32768 && (raw & (raw - 1)) == 0);
}

} // namespace

quint32 pageSize(const uchar* header) {
    const quint32 raw = rawPageSize(header);
    if (!validPageSize(raw))
        return 0;
    return raw == 1 ? 65536 : raw;
}

quint32 reservedBytes(const uchar* header, quint32 pageSize) {
    const quint32 reserved = header[20];
    // Adding rather than subtracting avoids unsigned wrap-around when pageSize is 0.
    return pageSize >= reserved + MinUsable ? reserved : 0;
}

quint32 firstFreelistTrunk(const uchar* header) {
    return bigEndian(header + 32, 4);
}

quint32 freePages(const uchar* header) {
    return bigEndian(header + 36, 4);
}

qint64 userVersion(const uchar* header) {
    // The signed cast makes 0xFFFFFFFF -1, not 4294967295.
    return qint32(bigEndian(header + 60, 4));
}

QString damage(const uchar* header) {
    const auto byte = [&](int at) { return header[at]; };
    const quint32 raw = rawPageSize(header);
    if (!validPageSize(raw))
        return QStringLiteral("an invalid page size (%1)").arg(raw);
    if (byte(18) < 1 || byte(18) > 2)
        return QStringLiteral("an unknown write version (%1)").arg(byte(18));
    if (byte(19) < 1 || byte(19) > 2)
        return QStringLiteral("an unknown read version (%1)").arg(byte(19));
    if (byte(21) != 64 || byte(22) != 32 || byte(23) != 32)
        return QStringLiteral("invalid payload fractions (%1, %2, %3)")
            .arg(byte(21))
            .arg(byte(22))
            .arg(byte(23));
    const quint32 schemaFormat = bigEndian(header + 44, 4);
    // Zero passes, as a database without tables may hold it.
    if (schemaFormat > 4)
        return QStringLiteral("an unknown schema format (%1)").arg(schemaFormat);
    const quint32 encoding = bigEndian(header + 56, 4);
    if (encoding > 3)
        return QStringLiteral("an unknown text encoding (%1)").arg(encoding);
    return {};
}

} // namespace db::header
