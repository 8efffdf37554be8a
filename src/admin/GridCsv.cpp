#include "admin/GridCsv.h"

#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/files/ReplaceFile.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QFile>
#include <QFileInfo>

namespace admin {

namespace {

// A time of day alone is kept on the engine's day zero.
const QDate kDayZero(1899, 12, 30);

bool isNumber(const QVariant& value) {
    const int type = value.typeId();
    return type == QMetaType::Float || type == QMetaType::Double || text::isWholeNumberType(type);
}

// " 57 ", "-1.5 ", " .25 ": the sign position, the digits without a zero before the point, a blank.
QString numberValue(const QVariant& value) {
    QString digits = text::general(value);
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    if (digits.startsWith(QLatin1String("0.")))
        digits.remove(0, 1);
    return (negative ? QStringLiteral("-") : QStringLiteral(" ")) + digits + QLatin1Char(' ');
}

bool needsQuotes(const QString& field) {
    for (const QChar c : field) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n'))
            return true;
    }
    return false;
}

// The export's lines go to a file of their own beside the target until the last one is written.
class WorkFile {
public:
    explicit WorkFile(const QString& target) : m_target(target) {
        for (int n = 1; n <= 100; ++n) {
            m_file.setFileName(QStringLiteral("%1.export-%2").arg(target).arg(n));
            if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return;
            if (!m_file.exists())
                break;
        }
        fail();
    }
    ~WorkFile() {
        if (!m_placed) {
            m_file.close();
            m_file.remove();
        }
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    void write(const QString& line) {
        const QByteArray bytes = text::toCp1252(line);
        if (m_file.write(bytes) != bytes.size())
            fail();
    }
    void putInPlace() {
        if (!m_file.flush())
            fail();
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            fail();
        files::replaceFile(m_file.fileName(), m_target);
        m_placed = true;
    }

private:
    [[noreturn]] void fail() const {
        throw err::AppError(err::FileAccess,
                            QStringLiteral("%1 (%2: %3)")
                                .arg(err::description(err::FileAccess), m_target, m_file.errorString()));
    }

    QString m_target;
    QFile m_file;
    bool m_placed = false;
};

QStringList fieldNames(const db::Recordset& rows) {
    QStringList names;
    for (int i = 0; i < rows.fieldCount(); ++i)
        names << rows.fieldName(i);
    return names;
}

QStringList rowValues(const db::Recordset& rows) {
    QStringList values;
    for (int i = 0; i < rows.fieldCount(); ++i)
        values << csvValue(rows.value(i));
    return values;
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
        return numberValue(value);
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
    std::unique_ptr<WorkFile> file;
    std::unique_ptr<db::Recordset> copy;
    bool placed = false;
    const core::Outcome outcome = core::runSteps(core::place::ExportGridCsv, [&](core::Steps& step) {
        if (!step([&] { file = std::make_unique<WorkFile>(fileName); }))
            return;
        // An empty record set exports its field names alone.
        const bool haveRows = step([&] {
            if (!rows)
                throw err::AppError(err::ObjectInvalid);
            copy = rows->clone();
            if (copy->recordCount() > 0)
                copy->moveFirst();
        });
        if (!haveRows)
            return;
        step([&] { file->write(csvLine(fieldNames(*copy))); });
        const bool empty = copy->recordCount() == 0;
        while (!empty && !copy->eof()) {
            step([&] { file->write(csvLine(rowValues(*copy))); });
            if (!step([&] { copy->moveNext(); }))
                break;
        }
        placed = step([&] { file->putInPlace(); });
    });
    // A line left out at the user's Ignore is no successful export.
    if (!placed || !outcome.ok())
        return false;
    ui::msgBox(QStringLiteral("Data exported successfully"), ui::Buttons::OK, ui::Icon::Exclamation,
               QStringLiteral("Data Export"));
    return true;
}

} // namespace admin
