#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace db {
class Recordset;
}

// The comma-separated text file that the data grid exports.
namespace admin {

// A value as the export writes it: Null empty; text as it is; a number with a blank (or its minus
// sign) in front and a blank after it, in its general form with '.' and without a zero before the
// point (" 57 ", "-1.5 ", " .25 "); True or False; a date short, followed by its time of day when it
// has one (a time alone when it has no date).
QString csvValue(const QVariant& value);
// One line: the fields joined by commas, a field holding a comma, a quotation mark, CR or LF put in
// quotation marks with its own quotation marks doubled; the line ends in CR LF.
QString csvLine(const QStringList& fields);

// True when the grid has rows to export (a table or a query); else says that there are none and that a
// table or a statement is chosen first, and gives false.
bool HasRowsToExport(const db::Recordset* rows);

// Writes the field names of rows and then every row of its query to fileName, in Windows-1252. The
// rows are read afresh from the engine and written as they come (rows keeps its current record and is
// not copied), into a work file beside fileName that takes its place only when it is complete.
// Failures go to the error prompt: Abort leaves fileName as it was. Returns true, after "Data
// exported successfully", when every line was written and the file put in place. With no rows
// (nothing chosen), says so as HasRowsToExport does and writes nothing.
bool ExportGridCsv(const QString& fileName, const db::Recordset* rows);

} // namespace admin
