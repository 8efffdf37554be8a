#pragma once

#include "platform/db/Database.h"

#include <QDate>
#include <QDateTime>
#include <QVariant>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// Values between the program (QVariant) and SQLite, under the column rules of the declared types.
namespace db::detail {

// The value a field of the given type stores for v: whole numbers round half to even and must fit
// (error 6), text into a number or date column that does not read as one is error 13, text longer
// than a TEXT(n) column is error 3163, a Single is rounded to float. Null stays Null.
QVariant coerce(const QVariant& v, FieldType type, int size);

// A column of the current row of s; typed columns come back as the program's type of the field.
QVariant columnValue(sqlite3_stmt* s, int col, FieldType type, bool typed);

void bindValue(sqlite3_stmt* s, int index, const QVariant& v);
// Binds params[first], params[first + 1] ... to the statement's placeholders; fewer values than
// placeholders is error 3061 ("Too few parameters"), never a Null written in place of a value.
void bindParams(sqlite3_stmt* s, const QVariantList& params, int first = 0);

// The parts of a date or date and time written as text: "YYYY-MM-DD", or with " HH:MM", " HH:MM:SS"
// or " HH:MM:SS.fff" after it (a "T" in place of the space too; fractions of a second are read past).
// Nullopt when the text is no such date. What a DATETIME column's text reads as, whichever way it is
// read: as the program's value, by the column guard, by the CSV writer from the column's bytes.
struct DateParts {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    bool midnight() const { return h == 0 && mi == 0 && s == 0; }
};
std::optional<DateParts> dateParts(QStringView t);
std::optional<DateParts> dateParts(QByteArrayView t); // a column's UTF-8 bytes

QString isoText(const QDate& d);
QString isoText(const QDateTime& dt); // date only when the time is midnight

// year(), month(), day() of ISO date text and the column guard lumeno_fix(value, type, size), which
// returns the value the column stores or fails with the program's error number.
void registerFunctions(sqlite3* db);

} // namespace db::detail
