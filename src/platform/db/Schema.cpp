// Table definitions: tables, fields, indexes and the guards that hold every write to the column rules.
#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlText.h"

#include <QHash>

#include <optional>

namespace db {

using detail::quoteIdent;
using detail::Savepoint;
using detail::StatementUse;

namespace {

QString text(sqlite3_stmt* s, int col) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                             sqlite3_column_bytes(s, col));
}

// Indexes of the engine are stored as "<table>.<name>", a primary one as "<table>.<name>.primary":
// SQLite names indexes per file, the program per table, and the primary flag must read back.
const QString kPrimarySuffix = QStringLiteral(".primary");

QString storedIndexName(const QString& table, const IndexDef& index) {
    return table + QLatin1Char('.') + index.name + (index.primary ? kPrimarySuffix : QString());
}

QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names)
        quoted << quoteIdent(n);
    return quoted.join(QLatin1String(", "));
}

struct ColumnInfo {
    QString name;
    QString declType;
    bool notNull = false;
    QString defaultValue; // SQL text, empty when none
    bool rowidAlias = false;
};

// An SQL string literal of the text.
QString stringLiteral(const QString& text) {
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

// The guard expression of one column: the value the column stores, or the program's error naming
// the table and column. An auto-increment number is checked as the Long it is.
QString fixExpr(const QString& table, const FieldDef& f) {
    const bool counter = f.attributes & AutoIncrField;
    return QStringLiteral("lumeno_fix(NEW.%1, %2, %3, %4)")
        .arg(quoteIdent(f.name))
        .arg(int(counter ? FieldType::Long : f.type))
        .arg(counter ? 4 : f.size)
        .arg(stringLiteral(table + QLatin1Char('.') + f.name));
}

// Columns whose written values the guards put in the stored form (or refuse); auto-increment
// numbers are only checked.
bool isGuarded(const FieldDef& f) {
    return !(f.attributes & AutoIncrField);
}

} // namespace

QString Database::Impl::tableName(const QString& table) const {
    requireOpen();
    sqlite3_stmt* s = const_cast<Impl*>(this)->cached(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE"));
    StatementUse use(s);
    const QByteArray utf8 = table.toUtf8();
    sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return sqlite3_step(s) == SQLITE_ROW ? text(s, 0) : QString();
}

QString Database::Impl::requireTable(const QString& table) const {
    const QString name = tableName(table);
    if (name.isEmpty())
        throw err::AppError(err::TableNotFound);
    return name;
}

namespace {

QList<ColumnInfo> columnInfo(Database::Impl& d, const QString& table) {
    sqlite3_stmt* s = d.cached(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                              "pragma_table_info(?)"));
    StatementUse use(s);
    const QByteArray utf8 = table.toUtf8();
    sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    QList<ColumnInfo> out;
    int pkColumns = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        ColumnInfo c{text(s, 0), text(s, 1), sqlite3_column_int(s, 2) != 0, text(s, 3), false};
        if (sqlite3_column_int(s, 4) > 0) {
            ++pkColumns;
            c.rowidAlias = c.declType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        }
        out << c;
    }
    if (pkColumns > 1) {
        for (ColumnInfo& c : out)
            c.rowidAlias = false;
    }
    return out;
}

bool hasAutoIncrement(Database::Impl& d, const QString& table) {
    const QVariant sql =
        d.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=?"), {table});
    return sql.toString().contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
}

} // namespace

QList<FieldDef> Database::Impl::fields(const QString& table) const {
    auto& self = const_cast<Impl&>(*this);
    const QString name = requireTable(table);
    const bool autoIncrement = hasAutoIncrement(self, name);
    QList<FieldDef> out;
    for (const ColumnInfo& c : columnInfo(self, name))
        out << detail::fieldFromDeclaration(c.name, c.declType, c.rowidAlias && autoIncrement);
    return out;
}

QList<IndexDef> Database::Impl::indexes(const QString& table) const {
    QList<IndexDef> out;
    for (const auto& entry : indexEntries(table))
        out << entry.first;
    return out;
}

QList<QPair<IndexDef, QString>> Database::Impl::indexEntries(const QString& table) const {
    auto& self = const_cast<Impl&>(*this);
    const QString name = requireTable(table);
    QHash<QString, QPair<bool, QString>> listed; // stored name -> unique, origin
    {
        sqlite3_stmt* s =
            self.cached(QStringLiteral("SELECT name, \"unique\", origin FROM pragma_index_list(?)"));
        StatementUse use(s);
        const QByteArray utf8 = name.toUtf8();
        sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW)
            listed.insert(text(s, 0), {sqlite3_column_int(s, 1) != 0, text(s, 2)});
    }
    QStringList stored;
    {
        sqlite3_stmt* s = self.cached(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=? ORDER BY rowid"));
        StatementUse use(s);
        const QByteArray utf8 = name.toUtf8();
        sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW)
            stored << text(s, 0);
    }
    QList<QPair<IndexDef, QString>> out;
    const QString prefix = name + QLatin1Char('.');
    for (const QString& n : std::as_const(stored)) {
        if (!listed.contains(n))
            continue;
        IndexDef def;
        def.unique = listed[n].first;
        def.primary = listed[n].second == QLatin1String("pk");
        def.name = n;
        if (n.startsWith(prefix, Qt::CaseInsensitive)) {
            def.name = n.mid(prefix.size());
            if (def.name.endsWith(kPrimarySuffix)) {
                def.name.chop(kPrimarySuffix.size());
                def.primary = def.unique;
            }
        }
        sqlite3_stmt* s = self.cached(QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"));
        StatementUse use(s);
        const QByteArray utf8 = n.toUtf8();
        sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW)
            def.fields << text(s, 0);
        out << qMakePair(def, n);
    }
    return out;
}

void Database::Impl::createTable(const QString& table, const QList<FieldDef>& fieldDefs,
                                 const QList<IndexDef>& indexDefs) {
    requireWritable();
    if (!tableName(table).isEmpty())
        throw err::AppError(err::TableExists, QStringLiteral("Table '%1' already exists.").arg(table));
    QStringList columns;
    for (const FieldDef& f : fieldDefs)
        columns << quoteIdent(f.name) + QLatin1Char(' ') + detail::declaration(f);
    Savepoint sp(*this);
    exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdent(table), columns.join(QLatin1String(", "))));
    refreshGuards(table);
    for (const IndexDef& i : indexDefs)
        createIndex(table, i);
    sp.release();
}

void Database::Impl::appendField(const QString& table, const FieldDef& field) {
    requireWritable();
    const QString name = requireTable(table);
    for (const FieldDef& f : fields(name)) {
        if (f.name.compare(field.name, Qt::CaseInsensitive) == 0)
            throw err::AppError(err::DuplicateColumn,
                                QStringLiteral("Can't define field '%1' more than once.").arg(field.name));
    }
    if (field.attributes & AutoIncrField) {
        rebuildWithCounter(name, field);
        return;
    }
    Savepoint sp(*this);
    exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
             .arg(quoteIdent(name), quoteIdent(field.name), detail::declaration(field)));
    refreshGuards(name);
    sp.release();
}

void Database::Impl::dropField(const QString& table, const QString& field) {
    requireWritable();
    const QString name = requireTable(table);
    QString stored;
    for (const FieldDef& f : fields(name)) {
        if (f.name.compare(field, Qt::CaseInsensitive) == 0)
            stored = f.name;
    }
    if (stored.isEmpty())
        throw err::AppError(err::ItemNotFound);
    for (const IndexDef& i : indexes(name)) {
        if (i.fields.contains(stored, Qt::CaseInsensitive))
            throw err::AppError(err::FieldInIndex);
    }
    // The guards name the column, and SQLite refuses to drop a column that a trigger uses.
    Savepoint sp(*this);
    dropGuards(name);
    exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(quoteIdent(name), quoteIdent(stored)));
    refreshGuards(name);
    sp.release();
}

void Database::Impl::createIndex(const QString& table, const IndexDef& index) {
    requireWritable();
    const QString name = requireTable(table);
    const QList<FieldDef> all = fields(name);
    QStringList columns;
    for (const QString& wanted : index.fields) {
        auto it = std::find_if(all.begin(), all.end(), [&](const FieldDef& f) {
            return f.name.compare(wanted, Qt::CaseInsensitive) == 0;
        });
        if (it == all.end())
            throw err::AppError(err::ItemNotFound);
        columns << it->name;
    }
    if (columns.isEmpty())
        throw err::AppError(err::InvalidArgument);
    for (const IndexDef& existing : indexes(name)) {
        if (existing.name.compare(index.name, Qt::CaseInsensitive) == 0)
            throw err::AppError(
                err::IndexExists,
                QStringLiteral("Table '%1' already has an index named '%2'.").arg(name, index.name));
        if (index.primary && existing.primary)
            throw err::AppError(err::PrimaryKeyExists, QStringLiteral("Primary key already exists."));
    }
    const bool unique = index.unique || index.primary;
    exec(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
             .arg(unique ? QStringLiteral("UNIQUE ") : QString(), quoteIdent(storedIndexName(name, index)),
                  quoteIdent(name), quotedList(columns)));
}

void Database::Impl::deleteIndex(const QString& table, const QString& index) {
    requireWritable();
    const QString name = requireTable(table);
    for (const auto& [def, stored] : indexEntries(name)) {
        if (def.name.compare(index, Qt::CaseInsensitive) != 0)
            continue;
        exec(QStringLiteral("DROP INDEX %1").arg(quoteIdent(stored)));
        return;
    }
    throw err::AppError(err::ItemNotFound);
}

void Database::Impl::dropGuards(const QString& table) {
    QStringList names;
    {
        sqlite3_stmt* s = cached(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' AND "
                                                "tbl_name=? AND name LIKE 'lumeno\\_%' ESCAPE '\\'"));
        StatementUse use(s);
        const QByteArray utf8 = table.toUtf8();
        sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW)
            names << text(s, 0);
    }
    for (const QString& n : std::as_const(names))
        exec(QStringLiteral("DROP TRIGGER %1").arg(quoteIdent(n)));
}

// The guards are triggers that run lumeno_fix on each written value: it refuses a value the column
// may not hold (the statement fails with the program's error number and a text that names the
// column and the value, and changes nothing) and gives the stored form (a Single rounded to float, a
// whole number from a fraction, a Boolean as 1/0). The trigger writes that form back only when it
// differs, so values the recordsets already converted cost one function call per written column. An
// UPDATE fires only the triggers of the columns it sets. An auto-increment number is checked after
// the row is inserted, when it is known whether the number was written or given by the engine: both
// must be Longs. Its check comes first, so that no other column's change can skip it.
QList<QPair<QString, QString>> Database::Impl::guardStatements(const QString& table) {
    const QList<FieldDef> all = fields(table);
    QList<QPair<QString, QString>> out;
    const QString t = quoteIdent(table);
    QStringList differs;
    QStringList sets;
    for (const FieldDef& f : all) {
        if (isGuarded(f))
            continue;
        // A number is given once; inserting a kept number (a restore) stays possible.
        differs << QStringLiteral("%1 IS NOT NEW.%2").arg(fixExpr(table, f), quoteIdent(f.name));
        const QString name = QStringLiteral("lumeno_upd_") + table + QLatin1Char('_') + f.name;
        const QString refusal = QLatin1String(detail::GuardErrorPrefix) +
                                QString::number(int(err::FieldNotUpdatable)) + QLatin1Char(':') +
                                detail::refusalText(err::FieldNotUpdatable, table + QLatin1Char('.') + f.name,
                                                    QStringLiteral("another number than the one given"));
        out << qMakePair(name,
                         QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE OF %2 ON %3 WHEN NEW.%2 IS NOT "
                                        "OLD.%2 BEGIN SELECT RAISE(ABORT, %4); END")
                             .arg(quoteIdent(name), quoteIdent(f.name), t, stringLiteral(refusal)));
    }
    for (const FieldDef& f : all) {
        if (!isGuarded(f))
            continue;
        differs << QStringLiteral("%1 IS NOT NEW.%2").arg(fixExpr(table, f), quoteIdent(f.name));
        sets << QStringLiteral("%1 = %2").arg(quoteIdent(f.name), fixExpr(table, f));
        const QString name = QStringLiteral("lumeno_upd_") + table + QLatin1Char('_') + f.name;
        out << qMakePair(name,
                         QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 WHEN %4 IS NOT NEW.%2 "
                                        "BEGIN UPDATE %3 SET %2 = %4 WHERE rowid = NEW.rowid; END")
                             .arg(quoteIdent(name), quoteIdent(f.name), t, fixExpr(table, f)));
    }
    if (differs.isEmpty())
        return out;
    // With no column to put in its stored form the check alone remains: its expression refuses or
    // is false.
    const QString body = sets.isEmpty() ? QStringLiteral("SELECT NULL")
                                        : QStringLiteral("UPDATE %1 SET %2 WHERE rowid = NEW.rowid")
                                              .arg(t, sets.join(QLatin1String(", ")));
    const QString name = QStringLiteral("lumeno_ins_") + table;
    out.prepend(qMakePair(name, QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN %3 BEGIN %4; END")
                                    .arg(quoteIdent(name), t, differs.join(QLatin1String(" OR ")), body)));
    return out;
}

namespace {

// Whether the table is made WITHOUT ROWID.
bool withoutRowid(Database::Impl& d, const QString& table) {
    sqlite3_stmt* s =
        d.cached(QStringLiteral("SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = ?"));
    StatementUse use(s);
    const QByteArray utf8 = table.toUtf8();
    sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) != 0;
}

// The guards a table holds, by name.
QHash<QString, QString> storedGuards(Database::Impl& d, const QString& table) {
    QHash<QString, QString> stored;
    sqlite3_stmt* s = d.cached(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='trigger' AND "
                                              "tbl_name=? AND name LIKE 'lumeno\\_%' ESCAPE '\\'"));
    StatementUse use(s);
    const QByteArray utf8 = table.toUtf8();
    sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW)
        stored.insert(text(s, 0), text(s, 1));
    return stored;
}

} // namespace

void Database::Impl::refreshGuards(const QString& table) {
    // Every row is found by its rowid: by the guards, the recordsets and the grid.
    if (withoutRowid(*this, table))
        throw err::AppError(
            err::NotSupported,
            QStringLiteral("Table '%1' is WITHOUT ROWID: the program finds each row of a table by its "
                           "rowid, and cannot hold the values of such a table to the rules of their "
                           "columns. Leave WITHOUT ROWID out.")
                .arg(table));
    dropGuards(table);
    for (const auto& [name, sql] : guardStatements(table))
        exec(sql);
}

bool Database::Impl::renewGuards() {
    requireWritable();
    QStringList tables;
    {
        sqlite3_stmt* s =
            cached(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT "
                                  "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
        StatementUse use(s);
        while (sqlite3_step(s) == SQLITE_ROW)
            tables << text(s, 0);
    }
    QStringList stale;
    for (const QString& table : std::as_const(tables)) {
        if (withoutRowid(*this, table))
            continue; // it never held guards that work: as it was
        QHash<QString, QString> wanted;
        for (const auto& [name, sql] : guardStatements(table))
            wanted.insert(name, sql);
        if (storedGuards(*this, table) != wanted)
            stale << table;
    }
    if (stale.isEmpty())
        return false;
    Savepoint sp(*this);
    for (const QString& table : std::as_const(stale))
        refreshGuards(table);
    sp.release();
    return true;
}

// SQLite cannot add an INTEGER PRIMARY KEY column to a table, so the table is built anew with the
// column last, its rows copied in stored order (which numbers them 1..n), and its indexes and
// other triggers made again.
void Database::Impl::rebuildWithCounter(const QString& table, const FieldDef& counter) {
    const QList<FieldDef> current = fields(table);
    if (std::any_of(current.begin(), current.end(),
                    [](const FieldDef& f) { return f.attributes & AutoIncrField; }))
        throw err::AppError(err::DatabaseError,
                            QStringLiteral("The table already has an auto-increment field."));
    QStringList schemaSql;
    {
        sqlite3_stmt* s = cached(QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name=? AND type IN "
                                                "('index','trigger') AND sql IS NOT NULL AND name NOT LIKE "
                                                "'lumeno\\_%' ESCAPE '\\' ORDER BY rowid"));
        StatementUse use(s);
        const QByteArray utf8 = table.toUtf8();
        sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW)
            schemaSql << text(s, 0);
    }
    QStringList defs;
    QStringList names;
    const QList<ColumnInfo> info = columnInfo(*this, table);
    for (int i = 0; i < current.size(); ++i) {
        QString def = quoteIdent(current[i].name) + QLatin1Char(' ') + detail::declaration(current[i]);
        if (info[i].notNull)
            def += QLatin1String(" NOT NULL");
        if (!info[i].defaultValue.isEmpty())
            def += QLatin1String(" DEFAULT ") + info[i].defaultValue;
        defs << def;
        names << current[i].name;
    }
    FieldDef added = counter;
    added.type = FieldType::Long;
    defs << quoteIdent(added.name) + QLatin1Char(' ') + detail::declaration(added);
    const QString work = table + QStringLiteral("_lumeno_rebuild");
    Savepoint sp(*this);
    dropGuards(table);
    exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdent(work), defs.join(QLatin1String(", "))));
    exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 ORDER BY rowid")
             .arg(quoteIdent(work), quotedList(names), quoteIdent(table)));
    exec(QStringLiteral("DROP TABLE %1").arg(quoteIdent(table)));
    exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quoteIdent(work), quoteIdent(table)));
    for (const QString& sql : std::as_const(schemaSql))
        exec(sql);
    refreshGuards(table);
    sp.release();
}

namespace {

// "name type" or "name type(n)" at tokens[at] with a plain type ("Integer", "Single", "Text(32)"):
// the field the program means; `next` is set to the token after it.
std::optional<FieldDef> plainField(const QList<detail::Token>& tokens, int at, int& next) {
    using detail::Token;
    if (at + 1 >= tokens.size() || !tokens[at].isName() || tokens[at + 1].kind != Token::Word)
        return std::nullopt;
    QString type = tokens[at + 1].text;
    next = at + 2;
    if (next + 2 < tokens.size() && tokens[next].isPunct('(') && tokens[next + 1].kind == Token::Number &&
        tokens[next + 2].isPunct(')')) {
        type += QLatin1Char('(') + tokens[next + 1].text + QLatin1Char(')');
        next += 3;
    }
    return detail::fieldFromDeclaration(tokens[at].name(), type, false);
}

// "ALTER TABLE t ADD [COLUMN] name type" with a plain type: the field the program means, or nullopt
// when the text says more than that.
std::optional<FieldDef> plainAddColumn(const QList<detail::Token>& tokens, int at) {
    if (at < tokens.size() && tokens[at].is("COLUMN"))
        ++at;
    int next = 0;
    const std::optional<FieldDef> field = plainField(tokens, at, next);
    if (!field || next != tokens.size())
        return std::nullopt;
    return field;
}

// "CREATE TABLE t (name type, name type(n), ...)" with plain types only: the fields the program
// means, made as the table definition services make them (text without regard to case, a Single
// stored as REAL); nullopt when the text says more (constraints, defaults, AS SELECT).
std::optional<QList<FieldDef>> plainColumnList(const QList<detail::Token>& tokens, int at) {
    if (at >= tokens.size() || !tokens[at].isPunct('(') || !tokens.last().isPunct(')'))
        return std::nullopt;
    QList<FieldDef> fields;
    for (int i = at + 1;;) {
        int next = 0;
        const std::optional<FieldDef> field = plainField(tokens, i, next);
        if (!field || next >= tokens.size())
            return std::nullopt;
        fields << *field;
        if (next == tokens.size() - 1)
            return fields;
        if (!tokens[next].isPunct(','))
            return std::nullopt;
        i = next + 1;
    }
}

// A column definition that says more than name and type ("N Text(10) NOT NULL", "Id Counter
// PRIMARY KEY") keeps what it says, but its type is written as the table definition services write
// it: text without regard to case, a Single and a Memo with the storage they need, an auto-increment
// column numbered by SQLite. Types whose written form SQLite already reads right stay as they are,
// and so does a definition that names its own collation.
struct TextEdit {
    int pos;
    int len;
    QString text;
};

std::optional<TextEdit> typeEdit(const QList<detail::Token>& tokens, int begin, int end) {
    using detail::Token;
    if (end - begin < 2 || !tokens[begin].isName() || tokens[begin + 1].kind != Token::Word)
        return std::nullopt;
    for (const char* constraint : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"}) {
        if (tokens[begin].is(constraint))
            return std::nullopt;
    }
    int last = begin + 1; // the last token of the type
    if (last + 3 < end && tokens[last + 1].isPunct('(') && tokens[last + 2].kind == Token::Number &&
        tokens[last + 3].isPunct(')'))
        last += 3;
    bool collate = false;
    int primaryKey = -1; // the KEY of "PRIMARY KEY"
    bool autoIncrement = false;
    for (int i = last + 1; i < end; ++i) {
        collate |= tokens[i].is("COLLATE");
        autoIncrement |= tokens[i].is("AUTOINCREMENT");
        if (tokens[i].is("PRIMARY") && i + 1 < end && tokens[i + 1].is("KEY"))
            primaryKey = i + 1;
    }
    const Token& first = tokens[begin + 1];
    const TextEdit typeOnly{first.pos, tokens[last].pos + tokens[last].len - first.pos, QString()};
    QString type = first.text;
    if (last > begin + 1)
        type += QLatin1Char('(') + tokens[last - 1].text + QLatin1Char(')');
    const FieldDef f = detail::fieldFromDeclaration(tokens[begin].name(), type, false);
    if (f.attributes & AutoIncrField) {
        if (!first.is("COUNTER") && !first.is("AUTOINCREMENT"))
            return std::nullopt;
        if (primaryKey < 0)
            return TextEdit{typeOnly.pos, typeOnly.len, detail::declaration(f)};
        // "PRIMARY KEY" is already there: AUTOINCREMENT goes right after it, where SQLite reads it.
        const bool plainKey = primaryKey + 1 == end || tokens[primaryKey + 1].is("NOT") ||
                              tokens[primaryKey + 1].is("NULL") || tokens[primaryKey + 1].is("DEFAULT") ||
                              tokens[primaryKey + 1].is("UNIQUE") || tokens[primaryKey + 1].is("CHECK");
        if (autoIncrement || !plainKey || primaryKey != last + 2)
            return TextEdit{typeOnly.pos, typeOnly.len, QStringLiteral("INTEGER")};
        return TextEdit{typeOnly.pos, tokens[primaryKey].pos + tokens[primaryKey].len - first.pos,
                        QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")};
    }
    if (collate || !(f.type == FieldType::Text || f.type == FieldType::Memo || f.type == FieldType::Single))
        return std::nullopt;
    return TextEdit{typeOnly.pos, typeOnly.len, detail::declaration(f)};
}

// The text of a CREATE TABLE or ALTER TABLE ... ADD with every column definition's type rewritten by
// typeEdit. defsFrom is the first token of the definitions: after "(" of CREATE TABLE (inside=true,
// definitions end at the closing parenthesis), or the column after ADD [COLUMN].
QString withProgramTypes(const QString& sql, const QList<detail::Token>& tokens, int defsFrom, bool inside) {
    QList<TextEdit> edits;
    const int depth = inside ? tokens.value(defsFrom).depth : 0;
    for (int begin = defsFrom; begin < tokens.size();) {
        int end = begin;
        while (end < tokens.size() && !(tokens[end].depth == depth && tokens[end].isPunct(',')) &&
               !(inside && tokens[end].depth < depth))
            ++end;
        if (const auto edit = typeEdit(tokens, begin, end))
            edits.prepend(*edit);
        if (end >= tokens.size() || !tokens[end].isPunct(','))
            break;
        begin = end + 1;
    }
    QString out = sql;
    for (const TextEdit& e : std::as_const(edits))
        out.replace(e.pos, e.len, e.text);
    return out;
}

// Whether the column stores its default in another form than the default gives (a whole number for a
// fraction, a Single rounded, a date in its stored form). A default the column refuses raises the
// program's error naming the field. The default is the schema's text of a constant expression.
bool defaultNeedsFixing(Database::Impl& d, const FieldDef& f, const QString& defaultValue) {
    const QByteArray sql = QStringLiteral("SELECT lumeno_fix((%1), %2, %3) IS NOT (%1)")
                               .arg(defaultValue, QString::number(int(f.type)), QString::number(f.size))
                               .toUtf8();
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(d.db, sql.constData(), int(sql.size()), &s, &tail);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(s, sqlite3_finalize);
    if (rc == SQLITE_OK && (!s || tail != sql.constData() + sql.size()))
        throw err::AppError(
            err::InvalidArgument,
            QStringLiteral("The default value of field '%1' is no single value.").arg(f.name));
    if (rc == SQLITE_OK)
        rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        const err::AppError e = detail::sqliteError(d.db, rc);
        throw err::AppError(e.number(), QStringLiteral("The default value %1 of field '%2' is refused: %3")
                                            .arg(defaultValue, f.name, e.description()));
    }
    return sqlite3_column_int(s, 0) != 0;
}

// A definition that makes columns with defaults: each default must be a value its column accepts, or
// the rows already in the table would hold values that no write could put there. Gives the columns
// whose rows must be written once through their guards to hold the stored form of the default.
QStringList checkDefaults(Database::Impl& d, const QString& table, const QStringList& before) {
    QStringList toFix;
    const QList<FieldDef> all = d.fields(table);
    const QList<ColumnInfo> info = columnInfo(d, table);
    for (int i = 0; i < all.size(); ++i) {
        if (before.contains(all[i].name, Qt::CaseInsensitive) || info[i].defaultValue.isEmpty() ||
            !isGuarded(all[i]))
            continue;
        if (defaultNeedsFixing(d, all[i], info[i].defaultValue))
            toFix << all[i].name;
    }
    return toFix;
}

} // namespace

bool Database::Impl::routeSchemaChange(const QString& sql, const QVariantList& params) {
    const QString head = sql.trimmed().left(6);
    const bool comment = head.startsWith(QLatin1String("--")) || head.startsWith(QLatin1String("/*"));
    if (!comment && head.compare(QLatin1String("ALTER "), Qt::CaseInsensitive) != 0 &&
        head.compare(QLatin1String("CREATE"), Qt::CaseInsensitive) != 0)
        return false; // rows, not definitions: the common case stays cheap
    QList<detail::Token> tokens = detail::tokenize(sql);
    while (!tokens.isEmpty() && tokens.last().isPunct(';'))
        tokens.removeLast();
    if (tokens.size() < 3 || !tokens[1].is("TABLE"))
        return false;
    // Several statements in one text: the caller routes each one by itself.
    if (std::any_of(tokens.begin(), tokens.end(), [](const detail::Token& t) { return t.isPunct(';'); }))
        return false;
    const bool alter = tokens[0].is("ALTER");
    if (!alter && !tokens[0].is("CREATE"))
        return false;
    int at = 2;
    const bool ifNotExists = !alter && at + 2 < tokens.size() && tokens[at].is("IF") &&
                             tokens[at + 1].is("NOT") && tokens[at + 2].is("EXISTS");
    if (ifNotExists)
        at += 3;
    if (at >= tokens.size() || !tokens[at].isName())
        return false;
    QString table = tokens[at].name();
    if (!alter) {
        if (const auto fields = plainColumnList(tokens, at + 1)) {
            if (!(ifNotExists && !tableName(table).isEmpty()))
                createTable(table, *fields, {});
            return true;
        }
    }
    QString written = sql;
    // The columns the table had, when the statement makes columns: the new ones' defaults are checked.
    std::optional<QStringList> before;
    if (!alter || (at + 1 < tokens.size() && tokens[at + 1].is("ADD"))) {
        before.emplace();
        if (!tableName(table).isEmpty()) {
            for (const FieldDef& f : fields(table))
                *before << f.name;
        }
    }
    if (!alter && at + 1 < tokens.size() && tokens[at + 1].isPunct('('))
        written = withProgramTypes(sql, tokens, at + 2, true);
    if (alter && at + 1 < tokens.size()) {
        const detail::Token& verb = tokens[at + 1];
        if (verb.is("ADD")) {
            if (const auto field = plainAddColumn(tokens, at + 2)) {
                appendField(table, *field);
                return true;
            }
            const int column = at + 2 < tokens.size() && tokens[at + 2].is("COLUMN") ? at + 3 : at + 2;
            written = withProgramTypes(sql, tokens, column, false);
        } else if (verb.is("DROP")) {
            const int name = at + 2 < tokens.size() && tokens[at + 2].is("COLUMN") ? at + 3 : at + 2;
            if (name + 1 == tokens.size() && tokens[name].isName()) {
                dropField(table, tokens[name].name());
                return true;
            }
        } else if (verb.is("RENAME") && at + 3 < tokens.size() && tokens[at + 2].is("TO")) {
            table = tokens[at + 3].name();
        }
    }
    requireWritable();
    Savepoint sp(*this);
    run(written, params, true);
    const QString stored = requireTable(table);
    const QStringList toFix = before ? checkDefaults(*this, stored, *before) : QStringList();
    refreshGuards(stored);
    for (const QString& column : toFix)
        exec(QStringLiteral("UPDATE %1 SET %2 = %2").arg(quoteIdent(stored), quoteIdent(column)));
    sp.release();
    return true;
}

} // namespace db
