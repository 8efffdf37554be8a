// What SQL text may do to the data file while its statements are prepared: the connection's authorizer
// and the rules it answers with.
#include "platform/db/TypedCheck.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace db::detail {

namespace {

QString text(const char* utf8) {
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

bool isNamed(const char* name, const char* wanted) {
    return name && QString::fromUtf8(name).compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

// The column guards are triggers whose names begin so; no typed text may take their names.
bool isGuardName(const char* name) {
    return name && QString::fromUtf8(name).startsWith(QLatin1String("lumeno_"), Qt::CaseInsensitive);
}

QString notAllowed(const char* kind) {
    return QStringLiteral("%1 statements are not allowed here.").arg(QLatin1String(kind));
}

QString keptRefusal(const QString& object) {
    return QStringLiteral("%1 belongs to the program and cannot be dropped or renamed: without it the data "
                          "file would no longer work in the program. Nothing was run.")
        .arg(object);
}

[[noreturn]] void refuse(const QString& refusal) {
    throw err::AppError(err::NotSupported, refusal);
}

// The name at tokens[at], and after a '.' the name that follows it (schema.name): the index of the
// token after it, and the name.
std::pair<int, QString> qualifiedName(const QList<Token>& tokens, int at) {
    if (at >= tokens.size())
        return {at, {}};
    if (at + 2 < tokens.size() && tokens[at + 1].isPunct('.'))
        return {at + 3, tokens[at + 2].name()};
    return {at + 1, tokens[at].name()};
}

int answer(void* user, int action, const char* name, const char* detail, const char* database,
           const char* trigger) {
    auto* d = static_cast<Database::Impl*>(user);
    if (d->check)
        return d->check->authorize(action, name, detail, database, trigger);
    return TypedCheck::authorizeAlone(action, name, database);
}

} // namespace

TypedCheck::TypedCheck(Database::Impl& d, Source source, const QString& text, const QList<KeptTable>& kept)
    : m_d(d), m_source(source), m_text(text), m_utf8(text.toUtf8()), m_kept(kept),
      m_statement(m_utf8.constData()) {
    if (source != Source::Typed)
        return;
    // The shadow tables in which a virtual table's module keeps its rows, by the virtual table.
    sqlite3_stmt* s = d.cached(QStringLiteral("SELECT name, type = 'virtual' FROM pragma_table_list WHERE "
                                              "schema = 'main' AND type IN ('virtual', 'shadow') ORDER BY "
                                              "length(name) DESC"));
    StatementUse use(s);
    QStringList virtualTables;
    QStringList shadowTables;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        (sqlite3_column_int(s, 1) ? virtualTables : shadowTables) << name;
    }
    for (const QString& name : std::as_const(shadowTables)) {
        const auto owner = std::find_if(virtualTables.begin(), virtualTables.end(), [&](const QString& v) {
            return name.startsWith(v + QLatin1Char('_'), Qt::CaseInsensitive);
        });
        m_shadowTables.insert(name.toLower(), owner != virtualTables.end() ? *owner : QString());
    }
    for (const QString& name : std::as_const(virtualTables))
        m_virtualTables.insert(name.toLower());
}

TypedCheck::TypedCheck(Database::Impl& d, Source source, const QByteArray& utf8)
    : m_d(d), m_source(source), m_text(QString::fromUtf8(utf8)), m_utf8(utf8),
      m_statement(m_utf8.constData()) {}

int TypedCheck::charAt(const char* byte) {
    if (byte < m_statement) {
        m_statement = m_utf8.constData();
        m_statementChar = 0;
    }
    return m_statementChar + int(QString::fromUtf8(m_statement, int(byte - m_statement)).size());
}

int TypedCheck::prepare(const char* statement, sqlite3_stmt** s, const char** rest, unsigned flags) {
    m_statementChar = charAt(statement);
    m_statement = statement;
    m_statementRead = false;
    m_found = Findings();
    m_d.errorOffset = -1;
    const char* after = nullptr;
    TypedCheck* const outer = std::exchange(m_d.check, this);
    const int rc = sqlite3_prepare_v3(m_d.db, statement, -1, flags, s, &after);
    m_d.check = outer;
    // A refused function fails the statement as an error of its own, not as one refused.
    if (rc != SQLITE_OK && !m_found.refusal.isEmpty())
        throwRefusal();
    if (rc != SQLITE_OK && rc != SQLITE_AUTH && checksUserText()) {
        const int at = sqlite3_error_offset(m_d.db);
        if (at >= 0)
            m_d.errorOffset = charAt(statement + at);
    }
    if (rest) {
        *rest = after;
        return rc;
    }
    // Where one statement runs, a second one is refused rather than left out unseen.
    if (rc == SQLITE_OK && after)
        refuseMore(after, s);
    return rc;
}

void TypedCheck::refuseMore(const char* rest, sqlite3_stmt** s) {
    const int from = charAt(rest);
    const QList<Token>& all = tokens();
    const auto more = std::find_if(all.begin(), all.end(),
                                   [&](const Token& t) { return t.pos >= from && !t.isPunct(';'); });
    if (more == all.end())
        return;
    sqlite3_finalize(*s);
    *s = nullptr;
    constexpr int Shown = 60;
    QString shown = m_text.mid(more->pos).trimmed();
    if (shown.size() > Shown)
        shown = shown.left(Shown) + QStringLiteral("...");
    throw err::AppError(
        err::CharactersAfterEnd,
        QStringLiteral("Characters found after end of SQL statement: only one statement runs here, "
                       "and the text goes on with \"%1\". Nothing was run.")
            .arg(shown));
}

const QList<Token>& TypedCheck::tokens() {
    if (!m_tokenized) {
        m_tokens = tokenize(m_text);
        m_tokenized = true;
    }
    return m_tokens;
}

const QList<Token>& TypedCheck::statementTokens() {
    if (m_statementRead)
        return m_statementTokens;
    const QList<Token>& all = tokens();
    auto first = std::lower_bound(all.begin(), all.end(), m_statementChar,
                                  [](const Token& t, int at) { return t.pos < at; });
    while (first != all.end() && first->isPunct(';'))
        ++first;
    const auto end = std::find_if(first, all.end(), [](const Token& t) { return t.isPunct(';'); });
    m_statementTokens = QList<Token>(first, end);
    m_statementRead = true;
    return m_statementTokens;
}

int TypedCheck::deny(const QString& refusal) {
    m_found.refusal = refusal;
    return SQLITE_DENY;
}

const KeptTable* TypedCheck::keptTable(const char* table) const {
    if (!table)
        return nullptr;
    const QString name = QString::fromUtf8(table);
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(), [&](const KeptTable& t) {
        return t.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    return kept != m_kept.end() ? &*kept : nullptr;
}

// The statements that would change the connection rather than the rows (the journal mode, an attached
// file, a transaction left open behind the program's back), take the column rules off a table (its
// guards dropped, or any trigger made) or reach past the engine (an extension loaded). A table that is
// dropped takes its guards with it.
int TypedCheck::authorize(int action, const char* name, const char* detail, const char* database,
                          const char* trigger) {
    if (action == SQLITE_ALTER_TABLE || action == SQLITE_DROP_TABLE)
        m_found.definingTables = true;
    if (const int verdict = sequenceRule(action, name, database); verdict != SQLITE_OK)
        return verdict;
    if (!checksUserText())
        return SQLITE_OK;
    switch (action) {
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        return rowsRule(action, name, detail, trigger);
    case SQLITE_PRAGMA:
        return pragmaRule(detail);
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return connectionRule(action);
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
        return dropTableRule(action, name);
    case SQLITE_ALTER_TABLE:
        return alterRule(detail);
    case SQLITE_DROP_INDEX:
        return dropIndexRule(name, detail);
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
        return dropTriggerRule(name, detail);
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
        return creationRule(action, name);
    case SQLITE_FUNCTION:
        return functionRule(detail);
    default:
        return SQLITE_OK;
    }
}

// A statement prepared under no check: one the engine prepares again by itself because the schema
// changed since it was prepared (it passed its check then), or one the program prepares on the handle
// itself. SQLite writes sqlite_sequence's rows in such a statement where it drops or renames a table;
// none is added.
int TypedCheck::authorizeAlone(int action, const char* name, const char* database) {
    if (action == SQLITE_INSERT && isNamed(name, "sqlite_sequence") &&
        (!database || qstrcmp(database, "main") == 0))
        return SQLITE_DENY;
    return SQLITE_OK;
}

// sqlite_sequence holds the last auto-increment number given in each table. Written, it would let the
// next number leave the range of a Long or give a number again; SQLite itself writes it, and only
// where a table is dropped or renamed does that take a statement of its own, after the table's. The
// copy that VACUUM INTO writes (another database than main) takes the file's numbers as they are.
int TypedCheck::sequenceRule(int action, const char* table, const char* database) {
    if ((action != SQLITE_INSERT && action != SQLITE_UPDATE && action != SQLITE_DELETE) ||
        !isNamed(table, "sqlite_sequence") || (database && qstrcmp(database, "main") != 0))
        return SQLITE_OK;
    if (action != SQLITE_INSERT && m_found.definingTables)
        return SQLITE_OK;
    return deny(
        QStringLiteral("sqlite_sequence holds the numbers the data file engine gives to auto-increment "
                       "fields: it cannot be written."));
}

// Rows read and written: the rowid is set under its key's name; virtual tables and the shadow tables
// their modules keep are read, never written.
int TypedCheck::rowsRule(int action, const char* table, const char* column, const char* trigger) {
    const QString name = text(table);
    if (table && !m_found.touchedTables.contains(name))
        m_found.touchedTables << name;
    if (action != SQLITE_READ && action != SQLITE_DELETE && !trigger && m_found.writtenTable.isEmpty() &&
        table && !name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) {
        m_found.writtenTable = name;
        m_found.inserts = action == SQLITE_INSERT;
    }
    // The rowid's names set the key past the triggers of its own name (UPDATE OF "CountNo"): the engine
    // names the column ROWID where the statement set the rowid by another name than a column's.
    if (action == SQLITE_UPDATE && column && qstrcmp(column, "ROWID") == 0) {
        m_found.rowidTable = name;
        return deny(QStringLiteral("rowid"));
    }
    if (action == SQLITE_READ || !table)
        return SQLITE_OK;
    if (m_virtualTables.contains(name.toLower())) {
        m_found.virtualTableUse = true;
        return deny(notAllowed("Virtual table"));
    }
    if (m_shadowTables.contains(name.toLower()))
        return deny(QStringLiteral("Table '%1' holds the rows of the virtual table '%2' the way its module "
                                   "keeps them: the rules of the columns cannot check them, so it cannot be "
                                   "written here.")
                        .arg(name, m_shadowTables.value(name.toLower())));
    return SQLITE_OK;
}

// A virtual table's module prepares statements of its own while a statement that names the table is
// prepared, a PRAGMA among them (fts5 reads data_version): one that only reads serves a read of the
// table. Any other PRAGMA is refused; one the module would run to change something is the use of the
// virtual table, which is named instead.
int TypedCheck::pragmaRule(const char* value) {
    const QList<Token>& tokens = statementTokens();
    const bool typed =
        std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.is("PRAGMA"); });
    if (!typed && !value)
        return SQLITE_OK;
    m_found.virtualTableUse = !typed;
    return deny(notAllowed("PRAGMA"));
}

int TypedCheck::connectionRule(int action) {
    switch (action) {
    case SQLITE_ATTACH:
        return deny(notAllowed("ATTACH"));
    case SQLITE_DETACH:
        return deny(notAllowed("DETACH"));
    default:
        return deny(notAllowed("Transaction control"));
    }
}

int TypedCheck::dropTableRule(int action, const char* table) {
    if (action == SQLITE_DROP_TABLE) {
        if (const KeptTable* kept = keptTable(table))
            return deny(keptRefusal(QStringLiteral("Table '%1'").arg(kept->name)));
    }
    m_found.droppedTable = text(table);
    return SQLITE_OK;
}

// ALTER TABLE [schema.]name followed by RENAME TO, RENAME [COLUMN] field TO, DROP [COLUMN] field or ADD:
// refused where it renames a kept table or drops or renames one of its fields.
int TypedCheck::alterRule(const char* table) {
    const KeptTable* kept = keptTable(table);
    if (!kept)
        return SQLITE_OK;
    const QList<Token>& tokens = statementTokens();
    const int at = qualifiedName(tokens, 2).first; // the word after the table's name
    if (at + 1 >= tokens.size())
        return SQLITE_OK;
    const Token& verb = tokens[at];
    if (verb.is("RENAME") && tokens[at + 1].is("TO"))
        return deny(keptRefusal(QStringLiteral("Table '%1'").arg(kept->name)));
    if (!verb.is("RENAME") && !verb.is("DROP"))
        return SQLITE_OK;
    const int field = tokens[at + 1].is("COLUMN") ? at + 2 : at + 1;
    if (field >= tokens.size())
        return SQLITE_OK;
    const QString name = tokens[field].name();
    for (const QString& keptField : kept->fields) {
        if (keptField.compare(name, Qt::CaseInsensitive) == 0)
            return deny(keptRefusal(QStringLiteral("Field '%1.%2'").arg(kept->name, keptField)));
    }
    return SQLITE_OK;
}

// An index of a kept table, stored as "<table>.<name>" or "<table>.<name>.primary", is refused where the
// program made it; it is named as the statement wrote it.
int TypedCheck::dropIndexRule(const char* index, const char* table) {
    const KeptTable* kept = keptTable(table);
    if (!kept)
        return SQLITE_OK;
    const QString stored = text(index);
    const bool programs = std::any_of(kept->indexes.begin(), kept->indexes.end(), [&](const QString& name) {
        const QString full = kept->name + QLatin1Char('.') + name;
        return stored.compare(full, Qt::CaseInsensitive) == 0 ||
               stored.compare(full + QLatin1String(".primary"), Qt::CaseInsensitive) == 0;
    });
    if (!programs)
        return SQLITE_OK;
    // DROP INDEX [IF EXISTS] [schema.]name
    const QList<Token>& tokens = statementTokens();
    int at = 2;
    if (tokens.size() > 3 && tokens[2].is("IF") && tokens[3].is("EXISTS"))
        at = 4;
    QString typed = qualifiedName(tokens, at).second;
    if (typed.compare(stored, Qt::CaseInsensitive) != 0)
        typed = stored;
    return deny(keptRefusal(QStringLiteral("Index '%1' of table '%2'").arg(typed, kept->name)));
}

int TypedCheck::dropTriggerRule(const char* trigger, const char* table) {
    if (!isGuardName(trigger) || text(table).compare(m_found.droppedTable, Qt::CaseInsensitive) == 0)
        return SQLITE_OK;
    return deny(QStringLiteral("Trigger '%1' holds the values of table '%2' to the rules of its columns: it "
                               "cannot be dropped.")
                    .arg(text(trigger), text(table)));
}

// The guards of a table are made with it; a temporary table or a virtual one (whose module keeps its rows
// its own way) would hold values that no rule of the columns checks. A trigger of the user's could end a
// write with RAISE(IGNORE) before the guards see its values, and the data file's own SQL never had
// triggers: typed text makes none.
int TypedCheck::creationRule(int action, const char* name) {
    switch (action) {
    case SQLITE_CREATE_TEMP_TABLE:
        return deny(QStringLiteral("Temporary tables cannot be made here: the rules of the columns could not "
                                   "check what is written to them. '%1' was not made.")
                        .arg(text(name)));
    case SQLITE_CREATE_VTABLE:
        return deny(QStringLiteral("Virtual tables cannot be made here: the rules of the columns could not "
                                   "check what is written to them. '%1' was not made.")
                        .arg(text(name)));
    default:
        if (isGuardName(name))
            return deny(QStringLiteral("Trigger names beginning with \"lumeno_\" belong to the rules of the "
                                       "columns: '%1' cannot be made.")
                            .arg(text(name)));
        return deny(QStringLiteral("Triggers cannot be made here: a trigger could keep the rules of the "
                                   "columns from checking what is written. '%1' was not made.")
                        .arg(text(name)));
    }
}

// Functions that reach past the data file engine.
int TypedCheck::functionRule(const char* function) {
    if (isNamed(function, "load_extension"))
        return deny(QStringLiteral("The function load_extension cannot be used here: it loads program code "
                                   "from a file into the data file engine, where that code could change the "
                                   "data file past the rules of its columns."));
    if (isNamed(function, "fts3_tokenizer"))
        return deny(QStringLiteral("The function fts3_tokenizer cannot be used here: it reads and sets "
                                   "addresses of program code inside the data file engine, and a wrong one "
                                   "would stop the program."));
    return SQLITE_OK;
}

void TypedCheck::throwRefusal() {
    if (!m_found.rowidTable.isEmpty())
        refuse(rowidRefusal());
    if (m_found.virtualTableUse) {
        const QString named = virtualTableRefusal();
        refuse(named.isEmpty() ? m_found.refusal : named);
    }
    refuse(m_found.refusal);
}

// A virtual table's module prepares statements of its own while the user's is prepared: what was
// refused is the use of the virtual table, which is named instead.
QString TypedCheck::virtualTableRefusal() {
    QStringList tables = m_found.touchedTables;
    for (const Token& t : statementTokens()) {
        if (t.isName() && !tables.contains(t.name(), Qt::CaseInsensitive))
            tables << t.name();
    }
    for (const QString& table : std::as_const(tables)) {
        const QString sql =
            m_d.scalar(QStringLiteral(
                           "SELECT sql FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE"),
                       {table})
                .toString();
        const QList<Token> tokens = tokenize(sql);
        if (tokens.size() < 2 || !tokens[1].is("VIRTUAL"))
            continue;
        const auto using_ =
            std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.is("USING"); });
        const QString module =
            using_ != tokens.end() && using_ + 1 != tokens.end() ? (using_ + 1)->name() : QString();
        return QStringLiteral(
                   "Table '%1' is a virtual table (module %2), whose rows the module keeps its own "
                   "way: the rules of the columns cannot check them, so it cannot be used here.")
            .arg(table, module);
    }
    return {};
}

// The rowid of a table is set under its key's name, where it has one, so that the key's rules apply.
QString TypedCheck::rowidRefusal() {
    const QVariant key =
        m_d.scalar(QStringLiteral("SELECT CASE WHEN count(*) = 1 AND upper(max(type)) = 'INTEGER' "
                                  "THEN max(name) END FROM pragma_table_info(?) WHERE pk > 0"),
                   {m_found.rowidTable});
    if (key.isNull())
        return QStringLiteral(
                   "Table '%1' numbers its rows itself: rowid, _rowid_ and oid cannot be set here. "
                   "Nothing was run.")
            .arg(m_found.rowidTable);
    return QStringLiteral("In table '%1' rowid, _rowid_ and oid are other names of the key field %2, which "
                          "is set only by its own name, under its rules. Nothing was run.")
        .arg(m_found.rowidTable, key.toString());
}

// Where a written row's key or unique value is held by another row, a REPLACE deletes that row: by the
// statement (REPLACE INTO, INSERT OR REPLACE, UPDATE OR REPLACE) or by the table's definition (ON
// CONFLICT REPLACE). An upsert's DO UPDATE changes rows instead, which the count below cannot tell apart.
bool TypedCheck::mayReplace() {
    if (m_found.writtenTable.isEmpty())
        return false;
    const auto replaces = [](const QList<Token>& tokens) {
        for (int i = 0; i < tokens.size(); ++i) {
            if (tokens[i].is("REPLACE") && (i + 1 == tokens.size() || !tokens[i + 1].isPunct('(')))
                return true;
        }
        return false;
    };
    const QList<Token>& tokens = statementTokens();
    for (int i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].depth == 0 && tokens[i].is("DO") && tokens[i + 1].is("UPDATE"))
            return false;
    }
    if (replaces(tokens))
        return true;
    const QString definition =
        m_d.scalar(
               QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE"),
               {m_found.writtenTable})
            .toString();
    return replaces(tokenize(definition));
}

qint64 TypedCheck::rowsOf(const QString& table) {
    return m_d.scalar(QStringLiteral("SELECT count(*) FROM main.%1").arg(quoteIdent(table)), {}).toLongLong();
}

void TypedCheck::beforeStep() {
    const QList<Token>& tokens = statementTokens();
    if (!tokens.isEmpty() && tokens.first().is("VACUUM"))
        refuse(notAllowed("VACUUM"));
    m_rowsBefore = mayReplace() ? rowsOf(m_found.writtenTable) : -1;
}

void TypedCheck::afterStep(qint64 changes) {
    if (!writesRows(statementTokens()))
        return;
    m_rowsWritten = std::max<qint64>(m_rowsWritten, 0) + changes;
    if (m_rowsBefore < 0)
        return;
    // An INSERT adds each row it wrote, an UPDATE none: rows missing besides were deleted to make room.
    const qint64 added = rowsOf(m_found.writtenTable) - m_rowsBefore;
    const qint64 replaced = (m_found.inserts ? changes : 0) - added;
    if (replaced > 0)
        m_rowsReplaced += replaced;
}

void installAuthorizer(Database::Impl& d) {
    sqlite3_set_authorizer(d.db, answer, &d);
}

} // namespace db::detail
