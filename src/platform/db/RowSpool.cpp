/*
 * Copies a query's result into a temporary table and serves it back by position. copy() opens the
 * connection, sets up the temporary storage, creates the table and fills it with a single INSERT
 * from the query, which a progress callback can interrupt. Positions count from 0 and rowids from
 * 1, so the methods that read or change rows convert between the two. They take their statements
 * from the connection's cache and hold each in a StatementUse while it runs. The row count comes
 * from the copy and grows with append().
 */
#include "platform/db/RowSpool.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Values.h"

#include <QElapsedTimer>
#include <QStringList>

namespace db::detail {

namespace {

// The table is the connection's own: no other statement of the program ever sees it. Its name must
// not hide a table or view of the file's that the query reads (a temporary table comes first).
QString tableName(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    check(db, sqlite3_prepare_v2(db, "SELECT 1 FROM main.sqlite_master WHERE name = ? COLLATE NOCASE", -1, &s,
                                 nullptr));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(s, sqlite3_finalize);
    for (int n = 0;; ++n) {
        // The first try is the bare name, then the suffixes _1, _2 and so on until one is free.
        const QString name = n == 0 ? QStringLiteral("lumeno_rows") : QStringLiteral("lumeno_rows_%1").arg(n);
        const QByteArray utf8 = name.toUtf8();
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this comes
        // before the bind on every round.
        sqlite3_reset(s);
        sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE)
            return QStringLiteral("temp.") + name;
        check(db, rc);
    }
}
// The temporary file's pages that the connection keeps in memory, in kB.
constexpr int kCacheKb = 8192;
// How often the copy asks whether to go on: every so many steps of the engine, at most so often.
constexpr int kStepsBetweenAsks = 4000;
constexpr qint64 kAskEveryMs = 50;

// What the engine's progress handler asks while the rows are copied.
struct Watch {
    const ReadProgress* progress = nullptr;
    QElapsedTimer clock;
    // The clock's reading, in milliseconds, when the last answer came back.
    qint64 asked = 0;
    bool stopped = false;
};

int askProgress(void* context) {
    auto& watch = *static_cast<Watch*>(context);
    // After an answer at 120 ms the next question waits until at least 170 ms. Once stopped, it is
    // not asked again.
    if (!watch.stopped && watch.clock.elapsed() - watch.asked >= kAskEveryMs) {
        watch.stopped = !(*watch.progress)();
        watch.asked = watch.clock.elapsed();
    }
    // A nonzero result makes SQLite abandon the running step as interrupted.
    return watch.stopped ? 1 : 0;
}

void run(sqlite3* db, const QString& sql) {
    check(db, sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr));
}

} // namespace

RowSpool::RowSpool(std::shared_ptr<Database> connection, int columns)
    : m_connection(std::move(connection)), m_columns(columns) {}

std::unique_ptr<RowSpool> RowSpool::copy(const QString& path, const QString& sql, const QVariantList& params,
                                         int columns, const ReadProgress& progress) {
    std::unique_ptr<RowSpool> spool(new RowSpool(Database::open(path, true), columns));
    sqlite3* db = spool->m_connection->handle();
    // On disk, whatever the engine was built to prefer, with a bounded cache of its pages.
    run(db, QStringLiteral("PRAGMA temp_store=FILE"));
    // A negative cache_size is an amount of memory in kB; a positive one would count pages.
    run(db, QStringLiteral("PRAGMA temp.cache_size=-%1").arg(kCacheKb));
    spool->m_table = tableName(db);
    // The columns c0, c1 and so on declare no type, so SQLite converts nothing on the way in: the
    // text '007' stays text.
    run(db, QStringLiteral("CREATE TABLE %1(%2)").arg(spool->m_table, spool->columnList()));

    // The engine copies the rows itself, in the query's order, each numbered by its place.
    sqlite3_stmt* s = nullptr;
    const QByteArray insert = (QStringLiteral("INSERT INTO %1 ").arg(spool->m_table) + sql).toUtf8();
    const char* tail = nullptr;
    // The INSERT is put before the query unparsed, so a query that cannot follow it fails here and
    // gives null, as does text left after the first statement.
    if (sqlite3_prepare_v2(db, insert.constData(), int(insert.size()), &s, &tail) != SQLITE_OK || !s ||
        QByteArray(tail).trimmed().size() > 0) {
        sqlite3_finalize(s);
        return nullptr;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(s, sqlite3_finalize);
    bindParams(s, params);
    Watch watch;
    if (progress) {
        watch.progress = &progress;
        watch.clock.start();
        // The handler keeps a pointer to the local watch, so it is set after bindParams, which may
        // throw, and removed right after the step.
        sqlite3_progress_handler(db, kStepsBetweenAsks, askProgress, &watch);
    }
    const int rc = sqlite3_step(s);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    // Asked before rc, since a stopped copy also ends with an error code and would otherwise be
    // reported as an engine failure.
    if (watch.stopped)
        throw err::AppError(err::UserInterrupt);
    if (rc != SQLITE_DONE)
        throwSqlite(db, rc);
    spool->m_rows = sqlite3_changes(db);
    return spool;
}

RowSpool::~RowSpool() = default;

QString RowSpool::columnList() const {
    QStringList names;
    for (int i = 0; i < m_columns; ++i)
        names << QStringLiteral("c%1").arg(i);
    return names.join(QLatin1Char(','));
}

sqlite3_stmt* RowSpool::statement(const QString& sql) {
    return m_connection->d->cached(sql);
}

// The rowid is result column 0, so the query's column n is found at n + 1 in the statement passed
// to each. A range reaching past the last row just gives fewer calls.
void RowSpool::read(int first, int count, const std::function<void(int, sqlite3_stmt*)>& each) {
    sqlite3_stmt* s =
        statement(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ? AND ? ORDER BY rowid")
                      .arg(columnList(), m_table));
    StatementUse use(s);
    // With first 100 and count 50 the rowids are 101 to 150. The sums are made in 64 bits so that
    // they cannot overflow an int.
    sqlite3_bind_int64(s, 1, qint64(first) + 1);
    sqlite3_bind_int64(s, 2, qint64(first) + count);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        each(int(sqlite3_column_int64(s, 0) - 1), s);
    if (rc != SQLITE_DONE)
        throwSqlite(m_connection->handle(), rc);
}

// A row that does not exist gives an empty result too, as the step then ends without a row and
// without an error.
std::optional<qint64> RowSpool::integer(int row, int column) {
    sqlite3_stmt* s = statement(QStringLiteral("SELECT c%1 FROM %2 WHERE rowid=?").arg(column).arg(m_table));
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, qint64(row) + 1);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW)
        check(m_connection->handle(), rc);
    if (rc != SQLITE_ROW || sqlite3_column_type(s, 0) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(s, 0);
}

// The table has no index on its columns, so each call scans it whole. The value 5 matches a held 5
// or 5.0, but not the text '5', and Null matches nothing.
std::vector<int> RowSpool::rowsHolding(int column, qint64 value) {
    sqlite3_stmt* s = statement(QStringLiteral("SELECT rowid FROM %1 WHERE c%2=?").arg(m_table).arg(column));
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, value);
    std::vector<int> rows;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        rows.push_back(int(sqlite3_column_int64(s, 0) - 1));
    if (rc != SQLITE_DONE)
        throwSqlite(m_connection->handle(), rc);
    return rows;
}

void RowSpool::append(const QVector<QVariant>& values) {
    QStringList marks;
    for (int i = 0; i < m_columns; ++i)
        marks << QStringLiteral("?");
    sqlite3_stmt* s = statement(QStringLiteral("INSERT INTO %1(rowid,%2) VALUES (?,%3)")
                                    .arg(m_table, columnList(), marks.join(QLatin1Char(','))));
    StatementUse use(s);
    // With 7 rows held, the new one gets rowid 8 and is row 7. The count goes up only after the
    // insert succeeds, so positions stay without gaps.
    sqlite3_bind_int64(s, 1, qint64(m_rows) + 1);
    for (int i = 0; i < m_columns; ++i)
        bindValue(s, i + 2, values.value(i));
    check(m_connection->handle(), sqlite3_step(s));
    ++m_rows;
}

// Each column is set by a statement of its own, so the cache needs one text per column, not one
// per combination. A row that does not exist is left out silently.
void RowSpool::update(int row, const QList<QPair<int, QVariant>>& values) {
    for (const auto& [column, value] : values) {
        sqlite3_stmt* s =
            statement(QStringLiteral("UPDATE %1 SET c%2=? WHERE rowid=?").arg(m_table).arg(column));
        StatementUse use(s);
        bindValue(s, 1, value);
        sqlite3_bind_int64(s, 2, qint64(row) + 1);
        check(m_connection->handle(), sqlite3_step(s));
    }
}

} // namespace db::detail
