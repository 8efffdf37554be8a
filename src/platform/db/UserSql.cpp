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

// The statements that would change the connection rather than the rows (the journal mode, an attached
// file, a transaction left open behind the program's back) or take the column rules off a table (its
// guards dropped, or any trigger made). A table that is dropped takes its guards with it.
int authorize(void* user, int action, const char* name, const char* table, const char*, const char*) {
    auto* d = static_cast<Database::Impl*>(user);
    if (!d->checkingUserSql)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_PRAGMA:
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

int Database::Impl::prepareChecked(const char* sql, int bytes, sqlite3_stmt** s, const char** tail) {
    checkingUserSql = true;
    refusal.clear();
    droppedTable.clear();
    const int rc = sqlite3_prepare_v2(db, sql, bytes, s, tail);
    checkingUserSql = false;
    if (rc == SQLITE_AUTH && !refusal.isEmpty())
        refuse(refusal);
    return rc;
}

void Database::executeTyped(const QString& sql) {
    d->requireWritable();
    detail::Savepoint sp(*d);
    d->run(sql, {}, true, true, true);
    const int changes = d->changes;
    sp.release();
    d->changes = changes;
}

} // namespace db
