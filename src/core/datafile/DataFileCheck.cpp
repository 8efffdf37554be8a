/*
 * Decides whether a file can serve as the program's data file and hands back the first problem
 * found as an error value, or nothing. The checks build on one another: the database file itself,
 * then the presence of the Vals table, then the version stored there. Only a file at the current
 * version or above is compared with the schema, and everything it lacks goes into a single
 * message.
 */
#include "core/datafile/DataFileCheck.h"

#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QDir>
#include <QSet>
#include <QStringList>

namespace core {

namespace {

// Both sides of a comparison pass through here, because SQLite ignores ASCII case in table and
// column names; messages keep the schema's own spelling.
QString lowered(const QString& name) {
    return name.toLower();
}

// "the table Rules", "the tables Rules and Slides", "the column CountData.Area", in one list.
QString namesText(const QStringList& tables, const QStringList& columns) {
    // Needs at least one name, which the isEmpty tests below ensure. Three names A, B, C become
    // "A, B and C".
    const auto joined = [](const QStringList& names) {
        if (names.size() == 1)
            return names.first();
        return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
               names.last();
    };
    QStringList parts;
    if (!tables.isEmpty())
        parts << (tables.size() == 1 ? QStringLiteral("the table ") : QStringLiteral("the tables ")) +
                     joined(tables);
    if (!columns.isEmpty())
        parts << (columns.size() == 1 ? QStringLiteral("the column ") : QStringLiteral("the columns ")) +
                     joined(columns);
    // Two empty lists give an empty string, which dataFileProblem takes to mean that nothing is
    // missing.
    return parts.join(QStringLiteral(" and "));
}

// The tables and columns of the current layout that the file lacks, named as the program names them.
QString missingParts(db::Database& database) {
    QSet<QString> tables;
    for (const QString& name : database.tableNames())
        tables.insert(lowered(name));
    QStringList missingTables;
    QStringList missingColumns;
    for (const schema::TableDef& table : schema::tables()) {
        if (!tables.contains(lowered(table.name))) {
            missingTables << table.name;
            // A missing table is reported by its name alone; its columns are neither read nor
            // listed.
            continue;
        }
        QSet<QString> columns;
        for (const db::FieldDef& field : database.fields(table.name))
            columns.insert(lowered(field.name));
        for (const db::FieldDef& field : table.fields) {
            if (!columns.contains(lowered(field.name)))
                missingColumns << table.name + QLatin1Char('.') + field.name;
        }
    }
    return namesText(missingTables, missingColumns);
}

// A file of the current version holds every table and column of the layout; an older one is brought
// up to date first, and its upgrade says what stops it.
bool ofCurrentVersion(db::Database& database) {
    // The caller must have made sure that Vals exists. A table without the FileVersion column or
    // without a row counts as older, so its layout is not compared.
    const auto vals = database.openRecordset(tbl::Vals, db::OpenKind::Table);
    if (!vals->hasField(QStringLiteral("FileVersion")) || vals->eof())
        return false;
    return vals->value(QStringLiteral("FileVersion")).toInt() >= schema::CurrentFileVersion;
}

} // namespace

std::optional<err::AppError> dataFileProblem(const QString& path) {
    if (std::optional<err::AppError> problem = db::databaseFileProblem(path))
        return problem;
    const QString file = QDir::toNativeSeparators(path);
    try {
        auto database = db::Database::inspect(path);
        if (!database->hasTable(tbl::Vals))
            return err::AppError(err::UnrecognisedFormat,
                                 QStringLiteral("The file '%1' is a database, but no Lumeno 3 data file: it "
                                                "holds none of the program's data (it may belong to another "
                                                "program), so it cannot be used.")
                                     .arg(file));
        if (ofCurrentVersion(*database)) {
            if (const QString missing = missingParts(*database); !missing.isEmpty())
                return err::AppError(
                    err::TableNotFound,
                    QStringLiteral("The data file '%1' lacks %2, which the program keeps its data in, so it "
                                   "cannot be used: typed SQL or another program has removed or renamed "
                                   "them. The file was left as it is.\n\nUse a copy of it from before that "
                                   "change (File > Restore brings back an archived copy).")
                        .arg(file, missing));
        }
        database->close();
    } catch (const err::AppError& e) {
        // An AppError thrown while the file is inspected becomes the answer, so callers handle one
        // kind of result; exceptions of other types still pass through.
        return e;
    }
    return std::nullopt;
}

} // namespace core
