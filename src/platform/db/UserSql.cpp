// SQL that a user typed, and the queries of recordsets: what such text may not do to the data file;
// names as they go into such text.
#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlText.h"

#include <QRegularExpression>

namespace db {

namespace {

// The column guards are triggers whose names begin so; no typed text may take their names.
bool isGuardName(const char* name) {
    return name && QString::fromUtf8(name).startsWith(QLatin1String("lumeno_"), Qt::CaseInsensitive);
}

int deny(Database::Impl& d, const QString& refusal) {
    d.refusal = refusal;
    return SQLITE_DENY;
}

QString notAllowed(const char* kind) {
    return QStringLiteral("%1 statements are not allowed here.").arg(QLatin1String(kind));
}

// sqlite_sequence holds the last auto-increment number given in each table. Written, it would let the
// next number leave the range of a Long or give a number again; SQLite itself writes it, and only
// where a table is dropped or renamed does that take a statement of its own, after the table's. The
// copy that VACUUM INTO writes (another database than main) takes the file's numbers as they are.
int authorizeSequence(Database::Impl& d, int action, const char* table, const char* database) {
    if (!table ||
        QString::fromUtf8(table).compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) != 0 ||
        (database && qstrcmp(database, "main") != 0))
        return SQLITE_OK;
    if (action != SQLITE_INSERT && d.definingTables)
        return SQLITE_OK;
    return deny(
        d, QStringLiteral("sqlite_sequence holds the numbers the data file engine gives to auto-increment "
                          "fields: it cannot be written."));
}

// The statements that would change the connection rather than the rows (the journal mode, an attached
// file, a transaction left open behind the program's back) or take the column rules off a table (its
// guards dropped, or any trigger made). A table that is dropped takes its guards with it.
int authorize(void* user, int action, const char* name, const char* table, const char* database,
              const char*) {
    auto* d = static_cast<Database::Impl*>(user);
    switch (action) {
    case SQLITE_ALTER_TABLE:
    case SQLITE_DROP_TABLE:
        d->definingTables = true;
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (const int verdict = authorizeSequence(*d, action, name, database); verdict != SQLITE_OK)
            return verdict;
        break;
    default:
        break;
    }
    if (!d->checkingUserSql)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (name && !d->touchedTables.contains(QString::fromUtf8(name)))
            d->touchedTables << QString::fromUtf8(name);
        return SQLITE_OK;
    case SQLITE_PRAGMA:
        d->pragmaOfModule = !d->touchedTables.isEmpty();
        return deny(*d, notAllowed("PRAGMA"));
    case SQLITE_ATTACH:
        return deny(*d, notAllowed("ATTACH"));
    case SQLITE_DETACH:
        return deny(*d, notAllowed("DETACH"));
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return deny(*d, notAllowed("Transaction control"));
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
        d->droppedTable = QString::fromUtf8(name);
        return SQLITE_OK;
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
        if (!isGuardName(name) || QString::fromUtf8(table).compare(d->droppedTable, Qt::CaseInsensitive) == 0)
            return SQLITE_OK;
        return deny(*d, QStringLiteral("Trigger '%1' holds the values of table '%2' to the rules of its "
                                       "columns: it cannot be dropped.")
                            .arg(QString::fromUtf8(name), QString::fromUtf8(table)));
    // The guards of a table are made with it; a temporary table or a virtual one (whose module keeps
    // its rows its own way) would hold values that no rule of the columns checks.
    case SQLITE_CREATE_TEMP_TABLE:
        return deny(*d, QStringLiteral("Temporary tables cannot be made here: the rules of the columns "
                                       "could not check what is written to them. '%1' was not made.")
                            .arg(QString::fromUtf8(name)));
    case SQLITE_CREATE_VTABLE:
        return deny(*d, QStringLiteral("Virtual tables cannot be made here: the rules of the columns could "
                                       "not check what is written to them. '%1' was not made.")
                            .arg(QString::fromUtf8(name)));
    // A trigger of the user's could end a write with RAISE(IGNORE) before the guards see its values,
    // and the data file's own SQL never had triggers: typed text makes none.
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
        if (isGuardName(name))
            return deny(*d, QStringLiteral("Trigger names beginning with \"lumeno_\" belong to the rules of "
                                           "the columns: '%1' cannot be made.")
                                .arg(QString::fromUtf8(name)));
        return deny(*d, QStringLiteral("Triggers cannot be made here: a trigger could keep the rules of the "
                                       "columns from checking what is written. '%1' was not made.")
                            .arg(QString::fromUtf8(name)));
    default:
        return SQLITE_OK;
    }
}

[[noreturn]] void refuse(const QString& refusal) {
    throw err::AppError(err::NotSupported, refusal);
}

} // namespace

namespace detail {

void installAuthorizer(Database::Impl& d) {
    sqlite3_set_authorizer(d.db, authorize, &d);
}

void refuseVacuum(const QString& statement) {
    const QList<Token> tokens = tokenize(statement);
    if (!tokens.isEmpty() && tokens.first().is("VACUUM"))
        refuse(notAllowed("VACUUM"));
}

} // namespace detail

QString sqlName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QByteArray utf8 = name.toUtf8();
    if (plain.match(name).hasMatch() && !sqlite3_keyword_check(utf8.constData(), int(utf8.size())))
        return name;
    return detail::quoteIdent(name);
}

void Database::Impl::startPrepare() {
    refusal.clear();
    droppedTable.clear();
    definingTables = false;
    touchedTables.clear();
    pragmaOfModule = false;
}

// A virtual table's module prepares statements of its own while the user's is prepared, a PRAGMA among
// them: what was refused is the use of the virtual table, which is named instead.
QString Database::Impl::virtualTableRefusal() {
    const QStringList tables = touchedTables;
    for (const QString& table : tables) {
        const QString sql =
            scalar(
                QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE"),
                {table})
                .toString();
        const QList<detail::Token> tokens = detail::tokenize(sql);
        if (tokens.size() < 2 || !tokens[1].is("VIRTUAL"))
            continue;
        const auto using_ =
            std::find_if(tokens.begin(), tokens.end(), [](const detail::Token& t) { return t.is("USING"); });
        const QString module =
            using_ != tokens.end() && using_ + 1 != tokens.end() ? (using_ + 1)->name() : QString();
        return QStringLiteral(
                   "Table '%1' is a virtual table (module %2), whose rows the module keeps its "
                   "own way: the rules of the columns cannot check them, so it cannot be used here.")
            .arg(table, module);
    }
    return {};
}

void Database::Impl::throwRefusal(int rc) {
    if (rc != SQLITE_AUTH || refusal.isEmpty())
        return;
    if (pragmaOfModule) {
        const QString original = refusal;
        const QString named = virtualTableRefusal();
        refuse(named.isEmpty() ? original : named);
    }
    refuse(refusal);
}

namespace detail {

void refuseNul(const QByteArray& utf8) {
    const qsizetype at = utf8.indexOf('\0');
    if (at < 0)
        return;
    throw err::AppError(err::SyntaxError,
                        QStringLiteral("The statement holds a NUL character (character %1): nothing after it "
                                       "would be read. Nothing was run.")
                            .arg(QString::fromUtf8(utf8.left(at)).size() + 1));
}

} // namespace detail

int Database::Impl::prepareChecked(const char* sql, int bytes, sqlite3_stmt** s, const char** tail) {
    if (bytes >= 0)
        detail::refuseNul(QByteArray::fromRawData(sql, bytes));
    startPrepare();
    checkingUserSql = true;
    const char* rest = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, bytes, s, &rest);
    checkingUserSql = false;
    throwRefusal(rc);
    if (tail) {
        *tail = rest;
        return rc;
    }
    // Where one statement runs, a second one is refused rather than left out unseen.
    if (rc == SQLITE_OK && rest) {
        const QString after = QString::fromUtf8(rest, bytes >= 0 ? int(sql + bytes - rest) : -1);
        const QList<detail::Token> tokens = detail::tokenize(after);
        const auto more = std::find_if(tokens.begin(), tokens.end(),
                                       [](const detail::Token& t) { return !t.isPunct(';'); });
        if (more != tokens.end()) {
            sqlite3_finalize(*s);
            *s = nullptr;
            constexpr int Shown = 60;
            QString rest = after.mid(more->pos).trimmed();
            if (rest.size() > Shown)
                rest = rest.left(Shown) + QStringLiteral("...");
            throw err::AppError(
                err::CharactersAfterEnd,
                QStringLiteral("Characters found after end of SQL statement: only one statement "
                               "runs here, and the text goes on with \"%1\". Nothing was run.")
                    .arg(rest));
        }
    }
    return rc;
}

void Database::executeTyped(const QString& sql) {
    d->requireWritable();
    detail::Savepoint sp(*d);
    d->run(sql, {}, true, true, true);
    sp.release();
}

} // namespace db
