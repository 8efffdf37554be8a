// SQL that a user typed, and the queries of recordsets: what such text may not do to the data file;
// names as they go into such text.
#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlText.h"

#include <QRegularExpression>

namespace db {

namespace {

// The statements that would change the connection rather than the rows: the journal mode, an
// attached file, a transaction left open behind the program's back.
int authorize(void* user, int action, const char*, const char*, const char*, const char*) {
    auto* d = static_cast<Database::Impl*>(user);
    if (!d->checkingUserSql)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_PRAGMA:
        d->refusedKind = QStringLiteral("PRAGMA");
        return SQLITE_DENY;
    case SQLITE_ATTACH:
        d->refusedKind = QStringLiteral("ATTACH");
        return SQLITE_DENY;
    case SQLITE_DETACH:
        d->refusedKind = QStringLiteral("DETACH");
        return SQLITE_DENY;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        d->refusedKind = QStringLiteral("Transaction control");
        return SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

[[noreturn]] void refuse(const QString& kind) {
    throw err::AppError(err::NotSupported, QStringLiteral("%1 statements are not allowed here.").arg(kind));
}

} // namespace

namespace detail {

void installAuthorizer(Database::Impl& d) {
    sqlite3_set_authorizer(d.db, authorize, &d);
}

void refuseVacuum(const QString& statement) {
    const QList<Token> tokens = tokenize(statement);
    if (!tokens.isEmpty() && tokens.first().is("VACUUM"))
        refuse(QStringLiteral("VACUUM"));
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
    refusedKind.clear();
    const int rc = sqlite3_prepare_v2(db, sql, bytes, s, tail);
    checkingUserSql = false;
    if (rc == SQLITE_AUTH && !refusedKind.isEmpty())
        refuse(refusedKind);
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
