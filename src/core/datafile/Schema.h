#pragma once

#include "platform/db/Database.h"

#include <QList>
#include <QString>
#include <memory>

namespace db {
class Recordset;
}

// The layout of a data file of the current version: its nine tables, their columns, indexes and
// seed rows. The prototype data file and the upgrade both take their definitions from here.
namespace core::schema {

constexpr int CurrentFileVersion = 32;

struct TableDef {
    QString name;
    QList<db::FieldDef> fields;
    QList<db::IndexDef> indexes;
};

// The index on CountData that serves a counter's counts in count order (the counter register, the
// audit's walks). Files made before it was part of the layout get it when opened: an index changes
// nothing another reader of the file relies on, so the file's version stays.
const db::IndexDef& counterOrderIndex();
// Adds the index to the data file at path when it lacks it. A file that cannot take it (read-only,
// or in use elsewhere) is left as it is.
void addCounterOrderIndex(const QString& path);
// Gives the data file at path the column guards of this version where it holds those an earlier
// version made (they keep working meanwhile, with less said when they refuse a value). A file that
// cannot take them (read-only, or in use elsewhere) is left as it is.
void renewColumnGuards(const QString& path);

// The nine tables, in the order a new data file creates them.
const QList<TableDef>& tables();
// The nine tables with their fields and indexes, which typed SQL may not drop or rename: without any
// of them a data file no longer works in the program.
QList<db::KeptTable> keptTables();
// One table of the current layout by name (case-insensitive); error 3078 when there is none.
const TableDef& table(const QString& name);

// The data file's one Vals row (limits, password, numbering), as a table recordset standing on it.
// Error 3021 that says what is missing and how to get it back when the table holds no row.
std::unique_ptr<db::Recordset> openValsRow(db::Database& database);

// The seed rows of the counting rules (ERM 1, WHO 2) and of the schemes (RICE 1); the tables must be
// empty, so that the engine numbers the rows from 1.
void addRulesSeedRows(db::Database& database);
void addSchemesSeedRows(db::Database& database);

// Creates a data file of the current version at path (error when a file of that name exists): every
// table with its indexes, the seed rows and the one Vals row (FileVersion 32, NextScheme 2, no
// password, no limits, slide numbering not started).
void createDataFile(const QString& path);

} // namespace core::schema
