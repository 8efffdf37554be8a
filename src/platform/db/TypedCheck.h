#pragma once

#include "platform/db/Database.h"
#include "platform/db/SqlText.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct sqlite3_stmt;

namespace db::detail {

// What a text may do to the data file while its statements are prepared, and what the connection's
// authorizer found in the statement being prepared. The connection prepares the statements of the program
// and of its users under a check, which the authorizer answers to meanwhile (Database::Impl::check):
// - the program's own text (Source::Program): sqlite_sequence holds the engine's numbers and is written
//   only where a statement drops or renames a table;
// - a recordset's query and text a user typed (Source::Query, Source::Typed): besides, no pragma,
//   attached file, transaction control, trigger, temporary or virtual table, load_extension or
//   fts3_tokenizer; the column guards ("lumeno_...") stay; a virtual table may be read;
// - typed text alone (executeTyped): the kept tables (the program's), their fields and indexes are not
//   dropped or renamed, virtual tables and their shadow tables are not written, and a table's rowid is
//   set only under its key's own name. It counts the rows its statements wrote.
// One check lives for one text; each statement of it is prepared with prepare(), in order.
class TypedCheck {
public:
    enum class Source { Program, Query, Typed };

    // For typed text, the virtual tables of the file and their shadow tables are read here.
    TypedCheck(Database::Impl& d, Source source, const QString& text, const QList<KeptTable>& kept = {});
    // A query's text as the engine reads it.
    TypedCheck(Database::Impl& d, Source source, const QByteArray& utf8);
    TypedCheck(const TypedCheck&) = delete;
    TypedCheck& operator=(const TypedCheck&) = delete;

    // The text as the engine reads it; every statement prepared lies inside it.
    const QByteArray& utf8() const { return m_utf8; }

    // Prepares the statement of utf8() that begins at `statement` under this check (flags as
    // sqlite3_prepare_v3 takes them) and throws the refusal when the check refused it. The engine's own
    // faults are returned, their place kept for Database::errorOffset(). With rest, the text after the
    // statement is given there; without it, the text must hold this one statement: more is refused with
    // error 3142.
    int prepare(const char* statement, sqlite3_stmt** s, const char** rest, unsigned flags = 0);

    // After typed text's statement was prepared and before it runs: VACUUM (which has no authorizer
    // code of its own) is refused; the rows the table it writes holds are counted where a REPLACE may
    // delete some of them.
    void beforeStep();
    // After it ran, with the rows the engine counts as written by it.
    void afterStep(qint64 changes);
    // The rows typed text's INSERT, UPDATE and DELETE statements wrote, -1 when it had none of them.
    qint64 rowsWritten() const { return m_rowsWritten; }
    // Of the rows in the tables, those a REPLACE deleted to store a written row in their place.
    qint64 rowsReplaced() const { return m_rowsReplaced; }

    // The connection's authorizer, while this check prepares a statement.
    int authorize(int action, const char* name, const char* detail, const char* database,
                  const char* trigger);
    // The authorizer where no check prepares a statement (a statement the engine prepares again by itself).
    static int authorizeAlone(int action, const char* name, const char* database);

private:
    // What the authorizer found in the statement being prepared.
    struct Findings {
        QString refusal;
        // The tables the statement named, in the order the authorizer met them.
        QStringList touchedTables;
        // It drops or alters a table: SQLite then writes the table's row of sqlite_sequence itself.
        bool definingTables = false;
        // It was refused for the use of a virtual table: a write to one, or a PRAGMA that its module
        // prepared for itself and that would change something.
        bool virtualTableUse = false;
        // An UPDATE that sets this table's rowid under one of its names.
        QString rowidTable;
        // The table dropped by it, whose guards go with it.
        QString droppedTable;
        // The table its INSERT or UPDATE writes (not through a trigger), and whether it inserts.
        QString writtenTable;
        bool inserts = false;
    };

    int deny(const QString& refusal);
    bool checksUserText() const { return m_source != Source::Program; }
    const KeptTable* keptTable(const char* table) const;

    // The rules, each for what it decides.
    int sequenceRule(int action, const char* table, const char* database);
    int rowsRule(int action, const char* table, const char* column, const char* trigger);
    int pragmaRule(const char* value);
    int connectionRule(int action);
    int dropTableRule(int action, const char* table);
    int alterRule(const char* table);
    int dropIndexRule(const char* index, const char* table);
    int dropTriggerRule(const char* trigger, const char* table);
    int creationRule(int action, const char* name);
    int functionRule(const char* function);

    // The words of the whole text, read once at the first need; of the statement being prepared, up to its
    // first ';'.
    const QList<Token>& tokens();
    const QList<Token>& statementTokens();
    // The character of the text at a byte of utf8().
    int charAt(const char* byte);
    [[noreturn]] void throwRefusal();
    QString virtualTableRefusal();
    QString rowidRefusal();
    // Refuses the text that goes on after the one statement that runs.
    void refuseMore(const char* rest, sqlite3_stmt** s);
    bool mayReplace();
    qint64 rowsOf(const QString& table);

    Database::Impl& m_d;
    const Source m_source;
    const QString m_text;
    const QByteArray m_utf8;
    // The rules of typed text: the program's tables, the shadow tables of virtual tables (lower case
    // name -> the virtual table's) and the virtual tables (lower case).
    const QList<KeptTable> m_kept;
    QHash<QString, QString> m_shadowTables;
    QSet<QString> m_virtualTables;

    // The statement being prepared: where it begins (byte and character), its words once read.
    const char* m_statement = nullptr;
    int m_statementChar = 0;
    QList<Token> m_tokens; // of the whole text, read at the first need
    bool m_tokenized = false;
    QList<Token> m_statementTokens;
    bool m_statementRead = false;
    Findings m_found;

    qint64 m_rowsWritten = -1;
    qint64 m_rowsReplaced = 0;
    qint64 m_rowsBefore = -1; // of m_found.writtenTable before the statement ran, where counted
};

// Installs the authorizer on a connection: it answers to the check that prepares a statement there.
void installAuthorizer(Database::Impl& d);

} // namespace db::detail
