#pragma once

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QString>
#include <QVariant>

namespace grid {

// The value a field of the given type takes for what the user typed into a cell or a bound box: text
// as typed (empty is Null), a date as the program reads dates (from text::EarliestDate on), a number as the
// program reads numbers, within its type's range (Byte 0..255, Integer and Long 16 and 32 bits with halves to
// even), a Single or Double as typed for the field's own rule to judge. Blanks around anything but text are
// passed over; blank is Null. Throws err::AppError: Overflow for a number outside the range or an earlier
// date, Type mismatch for what is no number or date.
QVariant typedValue(db::FieldType type, const QString& typed);

// Puts what the user typed into a field of the row being edited. What the column cannot hold is
// refused in the words of the column guards ("Overflow: CountData.WeekNo cannot hold 99999") and
// leaves the field as it was; a Single takes no number too small to keep its digits.
void setTypedValue(db::Recordset& row, int field, const QString& typed);

} // namespace grid
