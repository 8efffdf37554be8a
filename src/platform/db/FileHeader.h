#pragma once

// The rules of a database file's header, the first 100 bytes of its first page, written once for the
// check made before a file is opened and for the page reader of Repair. The fields used:
// "SQLite format 3\0" at 0; the page size at 16 (two bytes, big-endian, 1 meaning 65536, a power of two
// from 512); the write and read versions at 18 and 19 (1, or 2 for WAL); the bytes reserved at the end
// of each page at 20; the payload fractions 64, 32 and 32 at 21 to 23; the first freelist trunk page at
// 32 and the number of free pages at 36; the schema format (up to 4) at 44; the text encoding (up to 3)
// at 56; the user version at 60.
#include <QByteArray>
#include <QString>

namespace db::header {

constexpr int Size = 100;
// The smallest usable part of a page (the page size less its reserved bytes) that the engine accepts.
constexpr quint32 MinUsable = 480;

quint32 bigEndian(const uchar* p, int bytes);

// Whether the bytes begin with the magic string of a database file.
bool hasMagic(const uchar* bytes, qint64 size);

// The page size a header gives; 0 when it gives none an engine of this kind could write.
quint32 pageSize(const uchar* header);

// The bytes reserved at the end of each page; 0 when the page size less them would leave fewer than
// MinUsable bytes.
quint32 reservedBytes(const uchar* header, quint32 pageSize);

quint32 firstFreelistTrunk(const uchar* header);
quint32 freePages(const uchar* header);
qint64 userVersion(const uchar* header);

// What a header of Size bytes gives that no engine of this kind wrote, in words; empty when its fields
// are sound.
QString damage(const uchar* header);

} // namespace db::header
