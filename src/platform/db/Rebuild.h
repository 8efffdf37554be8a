#pragma once

// The new file that a repair fills (Maintenance.cpp reads through SQLite, RepairFromPages.cpp from the
// pages): its tables made from a table list, every row read from the damaged file checked against its
// table before it is stored, one row per rowid, and what each table stored against what the damaged
// file showed of it. Internal to the repair.
#include "platform/db/Database.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace db::pages {
class Reader;
}

namespace db::rebuild {

// One entry of a table list.
struct SchemaItem {
    QString type; // table, index, view or trigger
    QString name;
    QString table;
    QString sql;
    quint32 root = 0; // the page that heads its tree, in the file it was read from (0: none or unknown)
};

bool isTableOrIndex(const SchemaItem& item);

// The highest number each auto-increment counter gave, by table name, as far as it could be read.
using Sequences = QList<QPair<QString, qint64>>;

// A table of the new file, as a row must fit it.
struct Shape {
    QString table;
    QList<FieldDef> fields;
    int rowidColumn = -1; // the INTEGER PRIMARY KEY column, whose value a record leaves Null
    bool counter = false; // an AUTOINCREMENT table
};

// What one table of the new file took, and what the damaged file showed of it.
struct Tally {
    qint64 stored = 0;    // rows written (each a rowid of its own)
    QSet<qint64> refused; // rowids of rows seen and refused by the checks, none of their rows stored yet
    qint64 unread = 0;    // cells of its pages whose rows could not be read at all, rowids unknown
    // Rows whose long values broke off (an overflow page lost): the values on the pages read, the
    // others Null. Stored at the end, where no whole row of their rowid was read either way.
    QList<QPair<qint64, QVariantList>> partial;
    qint64 storedInPart = 0; // of the rows stored, those stored in part
    QSet<qint64> passedOver; // rowids of rows of another table met on a page of its tree
    bool whole = false;      // every page of its tree was read, by one way of reading or the other
    bool doubtful = false;   // a page of its tree held another table's rows, or rows of its own twice (a
                             // page copied over another): its tree does not count it
    qint64 indexed = -1;     // the rows its indexes count, where every index read whole agrees (-1: none)
};

enum class Stored {
    Kept,      // the row is in the new file
    Duplicate, // a row of its rowid is already there
    Refused,   // it does not fit its table: columns, storage types, a column's guard or a unique index
};

class Rebuilt {
public:
    // Creates the file at work with the tables and indexes of the schema, its own transaction begun.
    // Views and triggers (the column guards) come in finish(), after the rows: each row is checked
    // against the guards' rules by store() before it goes in.
    Rebuilt(const QString& work, const QList<SchemaItem>& schema, qint64 userVersion);
    ~Rebuilt();
    Rebuilt(const Rebuilt&) = delete;
    Rebuilt& operator=(const Rebuilt&) = delete;

    const QList<Shape>& shapes() const;
    int shapeNamed(const QString& table) const; // -1 when the schema has no such table
    Tally& tally(int shape);
    const Tally& tally(int shape) const;

    // Whether the values can be a row of the table: as many values as it has columns, each of a storage
    // class its column holds (a whole number may stand for a Single or a Double, as SQLite stores a
    // whole REAL as an integer), the rowid column Null, no number that is none.
    bool fits(int shape, const QVariantList& values) const;
    // Checks the row (fits, then each value as its column's guard would store it, unchanged) and writes
    // it under its rowid; the table's tally counts it. A write that fails for another reason than the
    // row (a full disk) throws.
    Stored store(int shape, qint64 rowid, const QVariantList& values);
    // Whether the new table holds a row of this rowid.
    bool holds(int shape, qint64 rowid);

    // Stores the rows read in part whose rowid no whole row took.
    void storePartialRows();
    // What each table kept and lost, in the schema's order: a table whose tree was read whole lost the
    // rows seen and not stored and the cells that could not be read; one whose indexes still count its
    // rows lost those not stored; another could not be counted, and lost at most what its counter's
    // highest number leaves room for (or an unknown number).
    QList<TableLoss> losses(const Sequences& sequences);
    // The counters' highest numbers, the views and triggers of the schema; commits and closes the file.
    void finish(const Sequences& sequences);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// What reading the damaged file's pages gave beside the rows it stored.
struct PagesRead {
    qint64 unplaced = 0; // rows that fit no table or several, and cells of such pages not read
    Sequences sequences; // the counters' highest numbers, from the pages of sqlite_sequence
};

// Reads every table leaf of the file and stores its rows in their tables (RepairFromPages.cpp).
// fileSchema: the file's table list as SQLite read it, each table with the page that heads its tree,
// and sequenceRoot the page of sqlite_sequence; nullopt when SQLite could not read it, and the list is
// then looked for on the pages.
PagesRead storeFromPages(pages::Reader& reader, Rebuilt& to,
                         const std::optional<QList<SchemaItem>>& fileSchema, quint32 sequenceRoot);

// Test seam of setRepairPageLimit: the largest number of pages the new file may grow to (0: no limit).
int repairPageLimit();

} // namespace db::rebuild
