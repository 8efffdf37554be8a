// The repair's reading of a damaged file page by page: whatever SQLite can still read of the file, each
// table leaf is read from its page, its rows checked against the table its tree belongs to and stored a
// leaf at a time. The phases: read the table list, place each leaf, check and store its rows, count
// what the pages showed.
#include "platform/db/PageReader.h"
#include "platform/db/Rebuild.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace db::rebuild {

namespace {

// Where the trees of the file's tables begin, as its table list tells.
struct TableList {
    QHash<quint32, int> treeOf; // the page heading a table's tree -> the table in the new file
    QSet<quint32> listTrees;    // the trees that hold the table list itself
    quint32 sequenceTree = 0;   // the tree of sqlite_sequence (0: unknown)
};

// A row of a table list: type, name, table, root page, statement.
bool isSchemaRow(const pages::Row& row) {
    static const QStringList types{QStringLiteral("table"), QStringLiteral("index"), QStringLiteral("view"),
                                   QStringLiteral("trigger")};
    const QVariantList& v = row.values;
    return v.size() == 5 && v[0].typeId() == QMetaType::QString && types.contains(v[0].toString()) &&
           v[1].typeId() == QMetaType::QString && v[3].typeId() == QMetaType::LongLong;
}

// Phase 1: the table list. Where SQLite read it, its pages are taken from there; else its rows are
// looked for on every leaf (a damaged page 1 may leave the rest of the list readable).
TableList readTableList(pages::Reader& reader, const Rebuilt& to,
                        const std::optional<QList<SchemaItem>>& fileSchema, quint32 sequenceRoot) {
    TableList list;
    const auto name = [&](const QString& table, qint64 root) {
        if (root <= 0 || root > std::numeric_limits<quint32>::max())
            return;
        if (table.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) == 0)
            list.sequenceTree = quint32(root);
        else if (const int shape = to.shapeNamed(table); shape >= 0)
            list.treeOf.insert(quint32(root), shape);
    };
    if (fileSchema) {
        list.listTrees.insert(1);
        for (const SchemaItem& item : *fileSchema) {
            if (item.type == QLatin1String("table"))
                name(item.name, item.root);
        }
        name(QStringLiteral("sqlite_sequence"), sequenceRoot);
        return list;
    }
    reader.forEachLeaf([&](const pages::Leaf& leaf) {
        for (const pages::Row& row : leaf.rows) {
            if (!isSchemaRow(row))
                continue;
            list.listTrees.insert(leaf.root);
            if (row.values[0].toString() == QLatin1String("table"))
                name(row.values[1].toString(), row.values[3].toLongLong());
        }
    });
    return list;
}

// Phase 2: where a leaf's rows go. A leaf of a tree that the table list names holds that table's rows;
// the rows of any other leaf each go to the one table that every row of the leaf fits, else to the one
// table the row fits, of the tables that still miss rows (none whose tree was read whole: a leaf that
// no tree leads to is none of its rows, but a page left over, as a free page whose list was lost).
enum class Kind { TableList, Sequences, Named, Loose };

Kind kindOf(const pages::Leaf& leaf, const TableList& list) {
    if (list.listTrees.contains(leaf.root))
        return Kind::TableList;
    if (list.sequenceTree != 0 && leaf.root == list.sequenceTree)
        return Kind::Sequences;
    return list.treeOf.contains(leaf.root) ? Kind::Named : Kind::Loose;
}

// For each row of a loose leaf, the table it goes to (-1: none, or it cannot be told).
QList<int> placeLooseRows(const pages::Leaf& leaf, const Rebuilt& to, const QList<bool>& open) {
    QList<QList<int>> fitting;
    QSet<int> common;
    bool first = true;
    for (const pages::Row& row : leaf.rows) {
        QList<int> fit;
        for (int shape = 0; shape < int(to.shapes().size()); ++shape) {
            if (open[shape] && to.fits(shape, row.values))
                fit << shape;
        }
        fitting << fit;
        if (fit.isEmpty())
            continue;
        const QSet<int> set(fit.begin(), fit.end());
        common = first ? set : common & set;
        first = false;
    }
    QList<int> places;
    for (const QList<int>& fit : std::as_const(fitting)) {
        int shape = -1;
        if (common.size() == 1 && fit.contains(*common.begin()))
            shape = *common.begin();
        else if (fit.size() == 1)
            shape = fit.first();
        places << shape;
    }
    return places;
}

// Phase 3: check and store the rows. A leaf in a table's tree none of whose rows fit the table is a page
// of another table (one copied over it): its rows are passed over, and the table's count is in doubt.
// A row whose rowid another leaf of the tree gave too tells the same.
void storeNamedLeaf(const pages::Leaf& leaf, int shape, Rebuilt& to) {
    Tally& tally = to.tally(shape);
    const bool anyFits = std::any_of(leaf.rows.begin(), leaf.rows.end(),
                                     [&](const pages::Row& row) { return to.fits(shape, row.values); });
    if (!leaf.rows.isEmpty() && !anyFits) {
        tally.doubtful = true;
        for (const pages::Row& row : leaf.rows)
            tally.passedOver.insert(row.rowid);
        return;
    }
    tally.unread += leaf.unread - leaf.partial.size();
    for (const pages::Row& row : leaf.partial)
        tally.partial << qMakePair(row.rowid, row.values);
    for (const pages::Row& row : leaf.rows) {
        if (to.store(shape, row.rowid, row.values) == Stored::Duplicate)
            tally.doubtful = true;
    }
}

// A row of sqlite_sequence: the name of a table with a counter and the highest number it gave.
bool isSequenceRow(const pages::Row& row, const Rebuilt& to) {
    const QVariantList& v = row.values;
    if (v.size() != 2 || v[0].typeId() != QMetaType::QString || v[1].typeId() != QMetaType::LongLong)
        return false;
    const int shape = to.shapeNamed(v[0].toString());
    return shape >= 0 && to.shapes()[shape].counter;
}

void readSequenceLeaf(const pages::Leaf& leaf, const Rebuilt& to, PagesRead& read) {
    for (const pages::Row& row : leaf.rows) {
        if (isSequenceRow(row, to))
            read.sequences << qMakePair(row.values[0].toString(), row.values[1].toLongLong());
    }
}

// The rows of a loose leaf, each stored where it was placed. A row that fits only tables read whole is
// a row left over and is passed over; one that fits no table or several is counted as left out, as are
// the leaf's cells that could not be read.
void storeLooseLeaf(const pages::Leaf& leaf, Rebuilt& to, const QList<bool>& open, PagesRead& read) {
    const QList<int> places = placeLooseRows(leaf, to, open);
    const bool anyOpen = std::any_of(open.begin(), open.end(), [](bool o) { return o; });
    qint64 left = 0;
    bool ownRows = false;
    for (qsizetype r = 0; r < leaf.rows.size(); ++r) {
        const pages::Row& row = leaf.rows[r];
        if (places[r] >= 0) {
            to.store(places[r], row.rowid, row.values);
            ownRows = true;
            continue;
        }
        bool fitsOpen = false;
        bool fitsClosed = false;
        for (int shape = 0; shape < int(to.shapes().size()); ++shape) {
            if (to.fits(shape, row.values))
                (open[shape] ? fitsOpen : fitsClosed) = true;
        }
        if (!fitsOpen && !fitsClosed && isSequenceRow(row, to))
            read.sequences << qMakePair(row.values[0].toString(), row.values[1].toLongLong());
        else if (fitsOpen || (!fitsClosed && anyOpen))
            ++left;
    }
    // Cells that could not be read are counted where the leaf's rows are the tables' that miss rows.
    if (anyOpen && (ownRows || leaf.rows.isEmpty()))
        left += leaf.unread;
    read.unplaced += left;
}

// Phase 4: count. A table whose tree the pages gave whole can be counted: every row it held was seen.
void countTrees(const pages::Reader& reader, const TableList& list, Rebuilt& to) {
    for (auto it = list.treeOf.constBegin(); it != list.treeOf.constEnd(); ++it) {
        if (reader.wholeTrees().value(it.key(), false))
            to.tally(it.value()).whole = true;
    }
}

} // namespace

PagesRead storeFromPages(pages::Reader& reader, Rebuilt& to,
                         const std::optional<QList<SchemaItem>>& fileSchema, quint32 sequenceRoot) {
    PagesRead read;
    const TableList list = readTableList(reader, to, fileSchema, sequenceRoot);
    bool looseRows = false;
    reader.forEachLeaf([&](const pages::Leaf& leaf) {
        switch (kindOf(leaf, list)) {
        case Kind::TableList:
            break;
        case Kind::Sequences:
            readSequenceLeaf(leaf, to, read);
            break;
        case Kind::Named:
            storeNamedLeaf(leaf, list.treeOf.value(leaf.root), to);
            break;
        case Kind::Loose:
            looseRows = looseRows || !leaf.rows.isEmpty() || leaf.unread > 0;
            break;
        }
    });
    countTrees(reader, list, to);
    if (!looseRows)
        return read;
    // Loose leaves go to the tables whose trees were not read whole, once that is known.
    QList<bool> open;
    for (int shape = 0; shape < int(to.shapes().size()); ++shape)
        open << !to.tally(shape).whole;
    reader.forEachLeaf([&](const pages::Leaf& leaf) {
        if (kindOf(leaf, list) == Kind::Loose)
            storeLooseLeaf(leaf, to, open, read);
    });
    return read;
}

} // namespace db::rebuild
