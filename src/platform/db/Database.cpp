#include "platform/db/Database.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FileHeader.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlText.h"
#include "platform/db/TypedCheck.h"
#include "platform/db/Values.h"
#include "platform/db/WriteMark.h"
#include "platform/files/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace db {

using detail::check;
using detail::StatementUse;

namespace {

constexpr int kCacheLimit = 256;
// Another copy of the program may be committing to the same file: a connection waits this long for
// the engine's lock before it reports the file as locked.
constexpr int kBusyWaitMs = 5000;

bool onlySeparators(const char* tail) {
    for (; *tail; ++tail) {
        if (!QChar::isSpace(uchar(*tail)) && *tail != ';')
            return false;
    }
    return true;
}

// Data files are copied and renamed as whole files: a rollback journal that is deleted at commit,
// never WAL, and every commit synced. A read-only connection writes nothing, so it gets neither: on a
// file in WAL mode the journal mode command alone would make the WAL and shared-memory files beside it.
void configure(sqlite3* db, bool readOnly) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyWaitMs);
    detail::registerFunctions(db);
    if (readOnly)
        return;
    for (const char* pragma : {"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL"}) {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db, pragma, -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            }
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE)
            detail::throwSqlite(db, rc);
    }
}

// Reads the schema so that a damaged or foreign file fails at open, not at first use.
void verifyReadable(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &s, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(s);
    sqlite3_finalize(s);
    check(db, rc);
}

// True when a statement of the text begins, ends or steps outside a transaction of its own.
bool handlesTransactions(const QString& sql) {
    const QList<detail::Token> tokens = detail::tokenize(sql);
    for (int i = 0; i < tokens.size(); ++i) {
        if (i > 0 && !tokens[i - 1].isPunct(';'))
            continue;
        for (const char* word : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE", "VACUUM",
                                 "ATTACH", "DETACH", "PRAGMA"}) {
            if (tokens[i].is(word))
                return true;
        }
    }
    return false;
}

// Several statements in one text: either all of them are done or, when one fails (a value its column
// refuses, a SELECT among them), none is. A text that handles transactions itself runs as written.
void runAllOrNothing(Database::Impl& d, const QString& sql, const QVariantList& params) {
    if (handlesTransactions(sql)) {
        d.run(sql, params, true, true);
        return;
    }
    detail::Savepoint sp(d);
    d.run(sql, params, true, true);
    sp.release();
}

} // namespace

std::shared_ptr<Database> Database::connect(const QString& path, const QByteArray& name, int flags,
                                            bool readOnly, bool salvaging) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &handle, flags, nullptr);
    try {
        if ((rc & 0xff) == SQLITE_CANTOPEN) {
            const QString message = QString::fromUtf8(sqlite3_errstr(rc));
            const QString text = detail::cannotOpenText(path, message);
            err::AppError error(err::CannotOpenFile, text);
            throw text.startsWith(message) ? error.setEnginesWords() : error;
        }
        check(handle, rc);
        configure(handle, readOnly);
        // The engine refuses a file whose header counts more pages than the file holds, unless the
        // schema may be written; on a read-only connection that only lets it read the pages there are.
        if (salvaging)
            check(handle, sqlite3_exec(handle, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr));
        verifyReadable(handle);
    } catch (...) {
        sqlite3_close_v2(handle);
        throw;
    }
    auto database = std::shared_ptr<Database>(new Database());
    database->d->db = handle;
    detail::installAuthorizer(*database->d);
    database->d->path = path;
    database->d->readOnly = readOnly;
    if (!readOnly)
        detail::installWriteMarking(*database->d);
    return database;
}

Database::Impl::~Impl() {
    closeConnection();
}

void Database::Impl::requireOpen() const {
    if (!db)
        throw err::AppError(err::ObjectInvalid);
}

void Database::Impl::requireWritable() const {
    requireOpen();
    if (readOnly)
        throw err::AppError(err::ReadOnlyDatabase);
}

void Database::Impl::fail(int rc) const {
    detail::throwSqlite(db, rc);
}

sqlite3_stmt* Database::Impl::cached(const QString& sql) {
    requireOpen();
    if (sqlite3_stmt* s = cache.value(sql))
        return s;
    sqlite3_stmt* s = nullptr;
    detail::TypedCheck own(*this, detail::TypedCheck::Source::Program, sql);
    detail::refuseNul(own.utf8());
    const char* tail = nullptr;
    const int rc = own.prepare(own.utf8().constData(), &s, &tail, SQLITE_PREPARE_PERSISTENT);
    if (rc != SQLITE_OK)
        fail(rc);
    if (!s || !onlySeparators(tail)) {
        sqlite3_finalize(s);
        return nullptr;
    }
    if (cache.size() >= kCacheLimit) {
        for (sqlite3_stmt* old : std::as_const(cache))
            sqlite3_finalize(old);
        cache.clear();
    }
    cache.insert(sql, s);
    return s;
}

void Database::Impl::exec(const QString& sql) {
    run(sql, {}, false);
}

void Database::Impl::run(const QString& sql, const QVariantList& params, bool refuseSelect,
                         bool routeDefinitions, detail::TypedCheck* typed) {
    requireOpen();
    std::optional<detail::TypedCheck> own;
    detail::TypedCheck& check = typed ? *typed : own.emplace(*this, detail::TypedCheck::Source::Program, sql);
    const QByteArray& utf8 = check.utf8();
    detail::refuseNul(utf8);
    const char* tail = utf8.constData();
    int nextParam = 0;
    while (tail && !onlySeparators(tail)) {
        sqlite3_stmt* s = nullptr;
        const char* rest = nullptr;
        const int rc = check.prepare(tail, &s, &rest);
        if (rc != SQLITE_OK)
            fail(rc);
        if (!s)
            break;
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(s, sqlite3_finalize);
        if (typed)
            typed->beforeStep();
        if (refuseSelect && sqlite3_column_count(s) > 0 && sqlite3_stmt_readonly(s))
            throw err::AppError(err::CannotExecuteSelect);
        const int count = sqlite3_bind_parameter_count(s);
        // A table made or changed by one statement of the text gets its column guards before the
        // next statement writes to it.
        if (routeDefinitions &&
            routeSchemaChange(QString::fromUtf8(tail, int(rest - tail)), params.mid(nextParam, count))) {
            nextParam += count;
            tail = rest;
            continue;
        }
        detail::bindParams(s, params, nextParam);
        nextParam += count;
        int step;
        while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        }
        if (step != SQLITE_DONE)
            fail(step);
        if (typed)
            typed->afterStep(sqlite3_changes64(db));
        tail = rest;
    }
}

QVariant Database::Impl::scalar(const QString& sql, const QVariantList& params) {
    sqlite3_stmt* s = cached(sql);
    if (!s)
        throw err::AppError(err::InvalidArgument);
    StatementUse use(s);
    detail::bindParams(s, params);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE)
        return QVariant();
    if (rc != SQLITE_ROW)
        fail(rc);
    const char* decl = sqlite3_column_decltype(s, 0);
    if (!decl)
        return detail::columnValue(s, 0, FieldType::Memo, false);
    const FieldDef f = detail::fieldFromDeclaration(QString(), QString::fromUtf8(decl), false);
    return detail::columnValue(s, 0, f.type, true);
}

void Database::Impl::closeConnection() {
    for (sqlite3_stmt* s : std::as_const(cache))
        sqlite3_finalize(s);
    cache.clear();
    if (!db)
        return;
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    detail::endWriteMark(*this);
    sqlite3_close_v2(db);
    db = nullptr;
    privateCopy.reset();
}

namespace detail {

// Outside a transaction the operation is a transaction of its own, which may read before it writes:
// it takes the write lock at once, so that it waits for another copy's short save as a save does (a
// connection that holds a read lock cannot wait for a writer without standing in its way).
Savepoint::Savepoint(Database::Impl& d) : m_d(d), m_outermost(d.db && sqlite3_get_autocommit(d.db)) {
    m_d.exec(m_outermost ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT lumeno_op"));
}

Savepoint::~Savepoint() {
    if (m_done || !m_d.db)
        return;
    sqlite3_exec(m_d.db, m_outermost ? "ROLLBACK" : "ROLLBACK TO lumeno_op; RELEASE lumeno_op", nullptr,
                 nullptr, nullptr);
}

void Savepoint::release() {
    m_d.exec(m_outermost ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE lumeno_op"));
    m_done = true;
}

} // namespace detail

Database::Database() : d(std::make_unique<Impl>()) {}

Database::~Database() = default;

bool isDatabaseFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    static const QByteArray magic("SQLite format 3\0", 16);
    return f.read(16) == magic;
}

namespace {

// What the header of a database file gives that no engine of this kind wrote, in words; empty when
// its fields are sound (or the file is too short to hold them: the engine says that it is damaged).
QString headerDamage(const QString& path) {
    QFile f(path);
    const QByteArray header = f.open(QIODevice::ReadOnly) ? f.read(header::Size) : QByteArray();
    if (header.size() < header::Size)
        return {};
    return header::damage(reinterpret_cast<const uchar*>(header.constData()));
}

} // namespace

// The messages name the file, so the user can tell which one was meant.
std::optional<err::AppError> databaseFileProblem(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return err::AppError(
            err::FileNotFound,
            QStringLiteral("'%1' is a folder, not a data file, so it cannot be opened.").arg(path));
    if (!info.exists() || !info.isFile())
        return err::AppError(err::FileNotFound, QStringLiteral("Couldn't find file '%1'.").arg(path));
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        const QString why = QString::fromLocal8Bit(std::strerror(e));
        if (e == EACCES || e == EPERM)
            return err::AppError(
                err::CannotOpenFile,
                QStringLiteral("The file '%1' cannot be read (%2): your user has no permission "
                               "to read it. Ask whoever manages this computer to give you read "
                               "and write permission on it.")
                    .arg(path, why));
        return err::AppError(err::CannotOpenFile,
                             QStringLiteral("The file '%1' cannot be read (%2).").arg(path, why));
    }
    ::close(fd);
    // SQLite would take an empty or foreign file for its own: check the header before it sees the file.
    if (!isDatabaseFile(path))
        return err::AppError(
            err::UnrecognisedFormat,
            QStringLiteral("The file '%1' is not a data file: it holds no database, so it cannot "
                           "be opened.")
                .arg(path));
    // A header that passes the first check but gives what no engine of this kind wrote is damage: the
    // engine cannot open the file, but Repair reads its pages without the header's word.
    if (const QString damage = headerDamage(path); !damage.isEmpty())
        return err::AppError(err::DamagedFile,
                             QStringLiteral("The file '%1' is damaged: its header gives %2, so the database "
                                            "engine cannot open it.")
                                 .arg(path, damage));
    return std::nullopt;
}

namespace {

void requireDatabaseFile(const QString& path) {
    if (std::optional<err::AppError> problem = databaseFileProblem(path))
        throw *problem;
}

// Bytes 18 and 19 of the header are 2 once a file was put into WAL mode.
bool inWalMode(const QString& path) {
    QFile f(path);
    const QByteArray header = f.open(QIODevice::ReadOnly) ? f.read(20) : QByteArray();
    return header.size() == 20 && header.at(18) == 2 && header.at(19) == 2;
}

bool nonEmptyFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// The file as SQLite's URI form names it, with query parameters.
QByteArray uriOf(const QString& path, const char* query) {
    return "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + '?' + query;
}

} // namespace

std::shared_ptr<Database> Database::open(const QString& path, bool readOnly) {
    requireDatabaseFile(path);
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    return connect(path, QFile::encodeName(path), flags, readOnly);
}

std::shared_ptr<Database> Database::inspect(const QString& path) {
    requireDatabaseFile(path);
    const bool walMode = inWalMode(path);
    const QString wal = path + QStringLiteral("-wal");
    const QString companion = walMode ? wal : path + QStringLiteral("-journal");
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    // A read-only connection makes the WAL and shared-memory files of a file in WAL mode when they are
    // missing. Without a WAL file the file itself holds every change and is read as unchangeable; with
    // both, the program reads as any other reader of the file does.
    if (walMode && !QFileInfo::exists(wal))
        return connect(path, uriOf(path, "mode=ro&immutable=1"), flags, true);
    if (walMode ? QFileInfo::exists(path + QStringLiteral("-shm")) : !nonEmptyFile(companion))
        return connect(path, uriOf(path, "mode=ro"), flags, true);
    // A journal that a crash left is played back, and a WAL file read, only in a copy of the two.
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        throw err::AppError(
            err::CannotOpenFile,
            QStringLiteral("No private copy of '%1' could be made: %2").arg(path, dir->errorString()));
    const QString copy = dir->filePath(QFileInfo(path).fileName());
    files::copyFileToNew(path, copy);
    files::copyFileToNew(companion, copy + companion.mid(path.size()));
    // A connection for writing settles the copy; the copy is then read as the file would be, read-only.
    connect(path, QFile::encodeName(copy), SQLITE_OPEN_READWRITE, true)->close();
    auto database = connect(path, QFile::encodeName(copy), SQLITE_OPEN_READONLY, true);
    database->d->privateCopy = std::move(dir);
    return database;
}

std::shared_ptr<Database> Database::salvage(const QString& path) {
    requireDatabaseFile(path);
    return connect(path, QFile::encodeName(path), SQLITE_OPEN_READONLY, true, true);
}

std::shared_ptr<Database> Database::create(const QString& path) {
    if (QFileInfo::exists(path))
        throw err::AppError(err::DatabaseExists);
    auto database = connect(path, QFile::encodeName(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false);
    // Writes the header now, so the new file is recognised as a data file before it holds a table.
    database->d->exec(QStringLiteral("PRAGMA user_version=0"));
    return database;
}

void Database::close() {
    d->closeConnection();
}

QString Database::path() const {
    return d->path;
}

sqlite3* Database::handle() const {
    return d->db;
}

void Database::execute(const QString& sql, const QVariantList& params) {
    d->requireOpen();
    if (d->routeSchemaChange(sql, params))
        return;
    sqlite3_stmt* s = d->cached(sql);
    if (!s) {
        runAllOrNothing(*d, sql, params);
        return;
    }
    StatementUse use(s);
    if (sqlite3_column_count(s) > 0 && sqlite3_stmt_readonly(s))
        throw err::AppError(err::CannotExecuteSelect);
    detail::bindParams(s, params);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        d->fail(rc);
}

QVariant Database::scalar(const QString& sql, const QVariantList& params) {
    return d->scalar(sql, params);
}

void Database::beginTrans(Begin kind) {
    d->requireOpen();
    if (inTransaction())
        throw err::AppError(err::DatabaseError, QStringLiteral("A transaction is already open."));
    d->exec(kind == Begin::Writing ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

void Database::commitTrans() {
    if (!inTransaction())
        throw err::AppError(err::NoTransaction);
    d->exec(QStringLiteral("COMMIT"));
}

void Database::rollback() {
    if (!inTransaction())
        throw err::AppError(err::NoTransaction);
    d->exec(QStringLiteral("ROLLBACK"));
}

bool Database::inTransaction() const {
    return d->db && !sqlite3_get_autocommit(d->db);
}

QStringList Database::tableNames() const {
    d->requireOpen();
    QStringList names;
    sqlite3_stmt* s = d->cached(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name "
                                               "NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
    StatementUse use(s);
    while (sqlite3_step(s) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    return names;
}

bool Database::hasTable(const QString& table) const {
    return !d->tableName(table).isEmpty();
}

QList<FieldDef> Database::fields(const QString& table) const {
    return d->fields(table);
}

bool Database::hasField(const QString& table, const QString& field) const {
    const QList<FieldDef> all = d->fields(table);
    return std::any_of(all.begin(), all.end(),
                       [&](const FieldDef& f) { return f.name.compare(field, Qt::CaseInsensitive) == 0; });
}

QList<IndexDef> Database::indexes(const QString& table) const {
    return d->indexes(table);
}

bool Database::renewColumnGuards() {
    return d->renewGuards();
}

void Database::createTable(const QString& table, const QList<FieldDef>& fields,
                           const QList<IndexDef>& indexes) {
    d->createTable(table, fields, indexes);
}

void Database::appendField(const QString& table, const FieldDef& field) {
    d->appendField(table, field);
}

void Database::dropField(const QString& table, const QString& field) {
    d->dropField(table, field);
}

void Database::createIndex(const QString& table, const IndexDef& index) {
    d->createIndex(table, index);
}

void Database::deleteIndex(const QString& table, const QString& index) {
    d->deleteIndex(table, index);
}

TransactionGuard::TransactionGuard(Database& db) : m_db(db) {
    m_db.beginTrans(Database::Begin::Writing);
}

TransactionGuard::~TransactionGuard() {
    if (m_done || !m_db.inTransaction())
        return;
    try {
        m_db.rollback();
    } catch (const err::AppError&) {
        // A failed rollback leaves SQLite to roll back when the connection closes.
    }
}

void TransactionGuard::commit() {
    m_db.commitTrans();
    m_done = true;
}

} // namespace db
