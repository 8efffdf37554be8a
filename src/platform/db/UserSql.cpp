// SQL that a user typed, and the queries of recordsets: what such text may not do to the data file;
// names as they go into such text.
#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlText.h"

#include <QRegularExpression>

namespace db {

namespace {

using detail::Token;
using detail::tokenize;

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

// The first word of the statement being prepared, upper case.
QString preparingVerb(const Database::Impl& d) {
    if (!d.preparing)
        return {};
    const QList<Token> tokens = tokenize(QString::fromUtf8(d.preparing).left(200));
    return tokens.isEmpty() ? QString() : tokens.first().text.toUpper();
}

const KeptTable* keptTable(const Database::Impl& d, const char* table) {
    if (!d.kept || !table)
        return nullptr;
    const QString name = QString::fromUtf8(table);
    for (const KeptTable& t : *d.kept) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

QString keptRefusal(const QString& object) {
    return QStringLiteral("%1 belongs to the program and cannot be dropped or renamed: without it the data "
                          "file would no longer work in the program. Nothing was run.")
        .arg(object);
}

// ALTER TABLE [schema.]name followed by RENAME TO, RENAME [COLUMN] field TO, DROP [COLUMN] field or ADD:
// the refusal when it renames a kept table or drops or renames one of its fields, else empty.
QString alterRefusal(const Database::Impl& d, const KeptTable& table) {
    const QList<Token> tokens = tokenize(QString::fromUtf8(d.preparing));
    int at = 3; // the word after the table's name
    if (tokens.size() > 4 && tokens[3].isPunct('.'))
        at = 5;
    if (at + 1 >= tokens.size())
        return {};
    const Token& verb = tokens[at];
    if (verb.is("RENAME") && tokens[at + 1].is("TO"))
        return keptRefusal(QStringLiteral("Table '%1'").arg(table.name));
    if (!verb.is("RENAME") && !verb.is("DROP"))
        return {};
    const int field = tokens[at + 1].is("COLUMN") ? at + 2 : at + 1;
    if (field >= tokens.size())
        return {};
    const QString name = tokens[field].name();
    for (const QString& kept : table.fields) {
        if (kept.compare(name, Qt::CaseInsensitive) == 0)
            return keptRefusal(QStringLiteral("Field '%1.%2'").arg(table.name, kept));
    }
    return {};
}

// An index of a kept table, stored as "<table>.<name>" or "<table>.<name>.primary": the refusal when
// the program made it, else empty.
QString dropIndexRefusal(const KeptTable& table, const char* index) {
    const QString stored = QString::fromUtf8(index);
    for (const QString& kept : table.indexes) {
        const QString name = table.name + QLatin1Char('.') + kept;
        if (stored.compare(name, Qt::CaseInsensitive) == 0 ||
            stored.compare(name + QLatin1String(".primary"), Qt::CaseInsensitive) == 0)
            return keptRefusal(QStringLiteral("Index '%1' of table '%2'").arg(kept, table.name));
    }
    return {};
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
        // The rowid's names set the key past the triggers of its own name (UPDATE OF "CountNo"): the
        // engine names the column ROWID where the statement set the rowid by another name than a column's.
        if (action == SQLITE_UPDATE && table && qstrcmp(table, "ROWID") == 0) {
            d->rowidTable = QString::fromUtf8(name);
            return deny(*d, QStringLiteral("rowid"));
        }
        if (action != SQLITE_READ && name && d->virtualTables.contains(QString::fromUtf8(name).toLower())) {
            d->virtualTableUse = true;
            return deny(*d, notAllowed("Virtual table"));
        }
        if (action != SQLITE_READ && name && d->shadowTables.contains(QString::fromUtf8(name).toLower())) {
            const QString virtualTable = d->shadowTables.value(QString::fromUtf8(name).toLower());
            return deny(*d, QStringLiteral("Table '%1' holds the rows of the virtual table '%2' the way its "
                                           "module keeps them: the rules of the columns cannot check them, "
                                           "so it cannot be written here.")
                                .arg(QString::fromUtf8(name), virtualTable));
        }
        return SQLITE_OK;
    case SQLITE_PRAGMA:
        // A virtual table's module prepares a PRAGMA of its own while the statement names the table.
        d->virtualTableUse = preparingVerb(*d) != QLatin1String("PRAGMA");
        return deny(*d, notAllowed("PRAGMA"));
    case SQLITE_ATTACH:
        return deny(*d, notAllowed("ATTACH"));
    case SQLITE_DETACH:
        return deny(*d, notAllowed("DETACH"));
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return deny(*d, notAllowed("Transaction control"));
    case SQLITE_DROP_TABLE:
        if (const KeptTable* kept = keptTable(*d, name))
            return deny(*d, keptRefusal(QStringLiteral("Table '%1'").arg(kept->name)));
        d->droppedTable = QString::fromUtf8(name);
        return SQLITE_OK;
    case SQLITE_DROP_TEMP_TABLE:
        d->droppedTable = QString::fromUtf8(name);
        return SQLITE_OK;
    case SQLITE_ALTER_TABLE:
        if (const KeptTable* kept = keptTable(*d, table)) {
            if (const QString refusal = alterRefusal(*d, *kept); !refusal.isEmpty())
                return deny(*d, refusal);
        }
        return SQLITE_OK;
    case SQLITE_DROP_INDEX:
        if (const KeptTable* kept = keptTable(*d, table)) {
            if (const QString refusal = dropIndexRefusal(*kept, name); !refusal.isEmpty())
                return deny(*d, refusal);
        }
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
    preparing = nullptr;
    rowidTable.clear();
    errorOffset = -1;
    droppedTable.clear();
    definingTables = false;
    touchedTables.clear();
    virtualTableUse = false;
}

// A virtual table's module prepares statements of its own while the user's is prepared, a PRAGMA among
// them: what was refused is the use of the virtual table, which is named instead.
QString Database::Impl::virtualTableRefusal() {
    QStringList tables = touchedTables;
    if (preparing) {
        for (const detail::Token& t : detail::tokenize(QString::fromUtf8(preparing))) {
            if (t.isPunct(';'))
                break;
            if (t.isName() && !tables.contains(t.name(), Qt::CaseInsensitive))
                tables << t.name();
        }
    }
    for (const QString& table : std::as_const(tables)) {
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

// The rowid of a table is set under its key's name, where it has one, so that the key's rules apply.
QString Database::Impl::rowidRefusal() {
    const QString rowidTable = this->rowidTable; // a query prepared here starts afresh
    const QVariant key =
        scalar(QStringLiteral("SELECT CASE WHEN count(*) = 1 AND upper(max(type)) = 'INTEGER' "
                              "THEN max(name) END FROM pragma_table_info(?) WHERE pk > 0"),
               {rowidTable});
    if (key.isNull())
        return QStringLiteral(
                   "Table '%1' numbers its rows itself: rowid, _rowid_ and oid cannot be set here. "
                   "Nothing was run.")
            .arg(rowidTable);
    return QStringLiteral("In table '%1' rowid, _rowid_ and oid are other names of the key field %2, which "
                          "is set only by its own name, under its rules. Nothing was run.")
        .arg(rowidTable, key.toString());
}

void Database::Impl::throwRefusal(int rc) {
    if (rc != SQLITE_AUTH || refusal.isEmpty())
        return;
    if (!rowidTable.isEmpty())
        refuse(rowidRefusal());
    if (virtualTableUse) {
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
    preparing = sql;
    const char* rest = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, bytes, s, &rest);
    checkingUserSql = false;
    if (rc != SQLITE_OK && rc != SQLITE_AUTH) {
        const int at = sqlite3_error_offset(db);
        if (at >= 0)
            errorOffset = QString::fromUtf8(sql, at).size();
    }
    throwRefusal(rc);
    preparing = nullptr;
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

qint64 Database::executeTyped(const QString& sql, const QList<KeptTable>& kept) {
    d->requireWritable();
    // The shadow tables in which a virtual table's module keeps its rows, by the virtual table.
    QHash<QString, QString> shadows;
    QStringList virtualTables;
    {
        sqlite3_stmt* s =
            d->cached(QStringLiteral("SELECT name, type = 'virtual' FROM pragma_table_list WHERE "
                                     "schema = 'main' AND type IN ('virtual', 'shadow') ORDER BY "
                                     "length(name) DESC"));
        detail::StatementUse use(s);
        QStringList shadowTables;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            (sqlite3_column_int(s, 1) ? virtualTables : shadowTables) << name;
        }
        for (const QString& name : std::as_const(shadowTables)) {
            const auto owner =
                std::find_if(virtualTables.begin(), virtualTables.end(), [&](const QString& v) {
                    return name.startsWith(v + QLatin1Char('_'), Qt::CaseInsensitive);
                });
            shadows.insert(name.toLower(), owner != virtualTables.end() ? *owner : QString());
        }
    }
    struct Typed {
        Database::Impl& d;
        ~Typed() {
            d.kept = nullptr;
            d.shadowTables.clear();
            d.virtualTables.clear();
            d.preparing = nullptr;
        }
    } typed{*d};
    d->kept = &kept;
    d->shadowTables = shadows;
    for (const QString& name : std::as_const(virtualTables))
        d->virtualTables.insert(name.toLower());
    d->typedRows = -1;
    detail::Savepoint sp(*d);
    d->run(sql, {}, true, true, true);
    sp.release();
    return d->typedRows;
}

int Database::errorOffset() const {
    return d->errorOffset;
}

} // namespace db
