/*
 * Prepares one statement and hands out its rows as SQLite steps through them, so a column accessor
 * answers for the row the last next() stopped on. The constructor vets the statement, binds the
 * parameters and notes what each column declares, all before the first step. value() and
 * declaredType() rely on those notes, while the other accessors ask the statement directly. The
 * destructor finalizes the statement, or the constructor itself when it fails.
 */
#include "platform/db/RowReader.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlText.h"
#include "platform/db/Values.h"

namespace db {

struct RowReader::Column {
    FieldType type = FieldType::Memo;
    // Tells a column declared as Memo from one without a declaration, such as count(*), which
    // keeps the Memo default above.
    bool typed = false;
};

RowReader::RowReader(Database& database, const QString& sql, const QVariantList& params)
    : m_database(database) {
    Database::Impl& d = *database.d;
    d.requireOpen();
    const QByteArray utf8 = sql.toUtf8();
    const int rc = d.prepareChecked(utf8.constData(), int(utf8.size()), &m_statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        d.fail(rc);
    }
    // No destructor runs when a constructor throws, so the catch below must finalize the
    // statement.
    try {
        if (!m_statement || sqlite3_column_count(m_statement) == 0)
            throw err::AppError(err::InvalidArgument);
        // Having columns is not enough: an INSERT with RETURNING has them and still writes.
        if (!sqlite3_stmt_readonly(m_statement))
            throw err::AppError(err::NotSupported,
                                QStringLiteral("Only a query that reads rows can be opened as rows."));
        detail::bindParams(m_statement, params);
        const int count = sqlite3_column_count(m_statement);
        m_columns.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            if (const char* decl = sqlite3_column_decltype(m_statement, i)) {
                m_columns[size_t(i)].type =
                    detail::fieldFromDeclaration(QString(), QString::fromUtf8(decl), false).type;
                m_columns[size_t(i)].typed = true;
            }
        }
    } catch (...) {
        sqlite3_finalize(m_statement);
        throw;
    }
}

RowReader::~RowReader() {
    sqlite3_finalize(m_statement);
}

bool RowReader::next() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_database.d->fail(rc);
    return false;
}

QVariant RowReader::value(int column) const {
    const Column& c = m_columns.at(size_t(column));
    return detail::columnValue(m_statement, column, c.type, c.typed);
}

bool RowReader::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 RowReader::integer(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

double RowReader::real(int column) const {
    return sqlite3_column_double(m_statement, column);
}

RowReader::Held RowReader::held(int column) const {
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return Held::Integer;
    case SQLITE_FLOAT:
        return Held::Real;
    case SQLITE_TEXT:
        return Held::Text;
    case SQLITE_BLOB:
        return Held::Blob;
    default:
        return Held::Null;
    }
}

std::optional<FieldType> RowReader::declaredType(int column) const {
    const Column& c = m_columns.at(size_t(column));
    return c.typed ? std::optional<FieldType>(c.type) : std::nullopt;
}

QByteArrayView RowReader::utf8(int column) const {
    // The text is asked for before its length, because the call may convert the value: the integer
    // 120 becomes three bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, column));
}

} // namespace db
