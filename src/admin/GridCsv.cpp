#include "admin/GridCsv.h"

#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/db/RowReader.h"
#include "platform/db/Values.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QFileInfo>

#include <optional>

namespace admin {

namespace {

// A time of day alone is kept on the engine's day zero.
const QDate kDayZero(1899, 12, 30);

bool isNumber(const QVariant& value) {
    const int type = value.typeId();
    return type == QMetaType::Float || type == QMetaType::Double || text::isWholeNumberType(type);
}

bool needsQuotes(const QString& field) {
    for (const QChar c : field) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n'))
            return true;
    }
    return false;
}

QStringList fieldNames(const db::Recordset& rows) {
    QStringList names;
    for (int i = 0; i < rows.fieldCount(); ++i)
        names << rows.fieldName(i);
    return names;
}

// A field of a line: in quotation marks, its own doubled, when it holds a comma, a quotation mark, CR
// or LF.
QString quotedField(const QString& field) {
    if (!needsQuotes(field))
        return field;
    QString quoted = field;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A number of width digits, zeros in front.
void appendDigits(QByteArray& out, int value, int width) {
    char digits[4];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = char('0' + value % 10);
    out.append(digits, width);
}

// A date column's text written as csvValue writes the value it reads as: "dd/MM/yyyy",
// "dd/MM/yyyy HH:mm:ss", or the time alone on day zero. False, with nothing written, for text that
// reads as no date.
bool appendStoredDate(QByteArray& out, QByteArrayView text) {
    const std::optional<db::detail::DateParts> p = db::detail::dateParts(text);
    if (!p)
        return false;
    const bool dayZero = p->y == 1899 && p->mo == 12 && p->d == 30; // kDayZero
    if (!dayZero || p->midnight()) {
        appendDigits(out, p->d, 2);
        out.append('/');
        appendDigits(out, p->mo, 2);
        out.append('/');
        appendDigits(out, p->y, 4);
        if (p->midnight())
            return true;
        out.append(' ');
    }
    appendDigits(out, p->h, 2);
    out.append(':');
    appendDigits(out, p->mi, 2);
    out.append(':');
    appendDigits(out, p->s, 2);
    return true;
}

// Text of plain ASCII written as it is, quoted where it must be. False, with nothing written, for
// text with other characters, which goes through the code page.
bool appendAsciiText(QByteArray& out, QByteArrayView text) {
    bool quote = false;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        quote = quote || c == ',' || c == '"' || c == '\r' || c == '\n';
    }
    if (!quote) {
        out.append(text);
        return true;
    }
    out.append('"');
    for (const char c : text) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
    return true;
}

// One value of the current row as csvValue and csvLine write it, in Windows-1252. The values the
// data file holds in their columns' own types are turned into bytes at once; any other value takes
// the way through csvValue.
void appendValue(QByteArray& out, const db::RowReader& reader, int column) {
    using Held = db::RowReader::Held;
    const Held held = reader.held(column);
    if (held == Held::Null)
        return;
    const std::optional<db::FieldType> declared = reader.declaredType(column);
    const bool numeric = held == Held::Integer || held == Held::Real;
    if (declared) {
        switch (*declared) {
        case db::FieldType::Boolean:
            if (numeric) {
                out.append(reader.real(column) != 0.0 ? "True" : "False");
                return;
            }
            break;
        case db::FieldType::Byte:
        case db::FieldType::Integer:
        case db::FieldType::Long:
            if (held == Held::Integer) {
                // These columns read as a 32-bit whole number.
                text::appendListNumber(out, qint64(int(reader.integer(column))));
                return;
            }
            break;
        case db::FieldType::Single:
            if (numeric) {
                text::appendListNumber(out, float(reader.real(column)));
                return;
            }
            break;
        case db::FieldType::Double:
            if (numeric) {
                text::appendListNumber(out, reader.real(column));
                return;
            }
            break;
        case db::FieldType::Date:
            if (held == Held::Text && appendStoredDate(out, reader.utf8(column)))
                return;
            break;
        case db::FieldType::Text:
        case db::FieldType::Memo:
            if (appendAsciiText(out, reader.utf8(column)))
                return;
            break;
        }
    } else if (held == Held::Integer) {
        text::appendListNumber(out, reader.integer(column));
        return;
    } else if (held == Held::Real) {
        text::appendListNumber(out, reader.real(column));
        return;
    } else if (held == Held::Text && appendAsciiText(out, reader.utf8(column))) {
        return;
    }
    text::appendCp1252(out, quotedField(csvValue(reader.value(column))));
}

// The lines go out to the work file in blocks of this size or more.
constexpr qsizetype BlockSize = 1 << 17;

// Streams the field names and the rows of rows' query into the work file: one row in memory at a time,
// the grid's own rows neither copied nor moved.
void writeRows(const db::Recordset& rows, files::WorkFile& out) {
    QByteArray block;
    block.reserve(BlockSize + (BlockSize >> 2));
    text::appendCp1252(block, csvLine(fieldNames(rows)));
    db::RowReader reader(*rows.database(), rows.statement(), rows.statementParams());
    const int fields = rows.fieldCount();
    while (reader.next()) {
        for (int i = 0; i < fields; ++i) {
            if (i > 0)
                block.append(',');
            appendValue(block, reader, i);
        }
        block.append("\r\n", 2);
        if (block.size() >= BlockSize) {
            out.write(block);
            block.resize(0);
        }
    }
    out.write(block);
}

} // namespace

QString csvValue(const QVariant& value) {
    if (text::isNull(value))
        return QString();
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime when = value.toDateTime();
        if (when.date() == kDayZero && when.time() != QTime(0, 0))
            return text::time(when.time());
    }
    if (isNumber(value))
        return text::listNumber(value);
    return text::general(value);
}

QString csvLine(const QStringList& fields) {
    QStringList written;
    for (const QString& field : fields)
        written << quotedField(field);
    return written.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

bool HasRowsToExport(const db::Recordset* rows) {
    if (rows)
        return true;
    ui::msgBox(QStringLiteral("There are no rows to export: choose a table (Table) or type a statement "
                              "(Data > Sql Statement) first."),
               ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Data Export"));
    return false;
}

bool ExportGridCsv(const QString& fileName, const db::Recordset* rows) {
    if (!HasRowsToExport(rows))
        return false;
    bool placed = false;
    const core::Outcome outcome = core::runSteps(core::place::ExportGridCsv, [&](core::Steps& step) {
        placed = step([&] {
            files::removeWorkFiles(QFileInfo(fileName).absolutePath());
            files::WorkFile out(fileName);
            writeRows(*rows, out);
            out.commit();
        });
    });
    // A step left out at the user's Ignore is no successful export.
    if (!placed || !outcome.ok())
        return false;
    ui::msgBox(QStringLiteral("Data exported successfully"), ui::Buttons::OK, ui::Icon::Exclamation,
               QStringLiteral("Data Export"));
    return true;
}

} // namespace admin
