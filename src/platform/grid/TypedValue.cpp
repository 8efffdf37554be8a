/*
 * Turns what was typed into a cell or box into a value fit for the field's type, then stores it in
 * the row. setTypedValue asks the row for the field's type and passes it with the text to
 * typedValue, whose result goes to the row. Errors from either step meet in one handler, which
 * rewords some of them.
 */
#include "platform/grid/TypedValue.h"

#include "platform/db/DbErrors.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"

namespace grid {

QVariant typedValue(db::FieldType type, const QString& typed) {
    // Tested before the trim, so two blanks stay two blanks in a Text field but become Null in a
    // number or date field.
    if (type == db::FieldType::Text || type == db::FieldType::Memo)
        return typed.isEmpty() ? QVariant() : QVariant(typed);
    const QString t = text::trim(typed);
    if (t.isEmpty())
        return {};
    switch (type) {
    case db::FieldType::Boolean:
        return text::cBool(t);
    case db::FieldType::Date: {
        const std::optional<QDate> d = text::parseDate(t);
        if (!d)
            throw err::AppError(err::TypeMismatch);
        // A typed date is never a time alone, 30 December 1899 included.
        if (*d < text::EarliestDate)
            throw err::AppError(err::Overflow);
        return *d;
    }
    case db::FieldType::Byte:
        return int(text::cByte(text::cDbl(t)));
    case db::FieldType::Integer:
        return int(text::cInt(QVariant(t)));
    case db::FieldType::Single:
        // As typed: the field's own rule decides whether a Single holds it.
        return text::cDbl(t);
    case db::FieldType::Double:
        return text::cDbl(t);
    default:
        return text::cLng(QVariant(t));
    }
}

void setTypedValue(db::Recordset& row, int field, const QString& typed) {
    try {
        row.setValue(field, typedValue(row.fieldType(field), typed));
    } catch (const err::AppError& e) {
        const int n = e.number();
        // Other errors go on unchanged.
        if (n != err::Overflow && n != err::TypeMismatch && n != err::FieldTooSmall)
            throw;
        throw err::AppError(n, db::detail::refusalText(n, row.fieldColumn(field), typed));
    }
}

} // namespace grid
