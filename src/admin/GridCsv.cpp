#include "admin/GridCsv.h"

#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Recordset.h"
#include "platform/db/RowReader.h"
#include "platform/errors/AppError.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QFileInfo>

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

// Streams the field names and the rows of rows' query into the work file: one row in memory at a time,
// the grid's own rows neither copied nor moved.
void writeRows(const db::Recordset& rows, files::WorkFile& out) {
    QByteArray line;
    text::appendCp1252(line, csvLine(fieldNames(rows)));
    out.write(line);
    db::RowReader reader(*rows.database(), rows.statement(), rows.statementParams());
    const int fields = rows.fieldCount();
    QStringList values;
    values.reserve(fields);
    while (reader.next()) {
        values.clear();
        for (int i = 0; i < fields; ++i)
            values << csvValue(reader.value(i));
        line.clear();
        text::appendCp1252(line, csvLine(values));
        out.write(line);
    }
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
    for (const QString& field : fields) {
        if (!needsQuotes(field)) {
            written << field;
            continue;
        }
        QString quoted = field;
        quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
        written << QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return written.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

bool ExportGridCsv(const QString& fileName, const db::Recordset* rows) {
    bool placed = false;
    const core::Outcome outcome = core::runSteps(core::place::ExportGridCsv, [&](core::Steps& step) {
        placed = step([&] {
            if (!rows)
                throw err::AppError(err::ObjectInvalid);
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
