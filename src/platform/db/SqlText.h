#pragma once

#include "platform/db/Database.h"

#include <QList>
#include <QString>

// Small pieces of SQL text handling shared by the engine: quoting, a tokenizer that knows strings,
// quoted names and comments, and the declared column types of the program.
namespace db::detail {

QString quoteIdent(const QString& name);

struct Token {
    enum Kind { Word, Quoted, String, Number, Param, Punct };
    Kind kind = Punct;
    int pos = 0; // offset in the text
    int len = 0;
    int depth = 0; // parenthesis depth of the token ("(" has the outer depth)
    QString text;  // as written

    bool is(const char* word) const; // a bare word, compared without regard to case
    bool isPunct(char c) const { return kind == Punct && text.size() == 1 && text[0] == QLatin1Char(c); }
    bool isName() const { return kind == Word || kind == Quoted; }
    QString name() const; // an identifier without its quotes
};

QList<Token> tokenize(const QString& sql);

// Whether the statement inserts, changes or deletes rows (after a WITH clause, if it has one).
bool writesRows(const QString& statement);
bool writesRows(const QList<Token>& statement);

// The declared type of a field in CREATE TABLE and ADD COLUMN. The first word is the program's type
// name; SINGLE and MEMO carry a second word that gives SQLite the storage affinity they need: with the
// bare names SQLite would pick NUMERIC affinity, which turns a whole-valued Single into an integer
// (integer division in queries) and the memo text '007' into 7. "SINGLE REAL" stores REAL, "MEMO TEXT"
// stores TEXT. TEXT(n) has TEXT affinity already; DATETIME keeps NUMERIC affinity, which leaves ISO
// date text as text. Text columns compare without regard to case (COLLATE NOCASE).
QString declaration(const FieldDef& field);

// The field a declared type stands for, read back from PRAGMA table_info. It also maps the type words
// of DDL the program writes as SQL: INTEGER/INT -> Long, SINGLE/REAL -> Single, TEXT(n) -> Text(n),
// TEXT alone -> Text(255), COUNTER -> auto-increment Long.
FieldDef fieldFromDeclaration(const QString& name, const QString& declType, bool autoIncrement);

} // namespace db::detail
