// Bulk edit of 100,000 count rows: through a recordset of the engine, and the same work with plain
// prepared SQLite statements, each inside one transaction. Prints both times and their ratio.
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/db/Values.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <vector>

namespace {

// Builds one table file and copies it twice, then applies the same edit to every row of all three:
// through the engine's recordset, through plain SQLite statements, and through plain statements on
// a copy stripped of its triggers. Each run has a file to itself, so no edit reaches the input of
// another. The copies are made after filling and before any timed run, so all three start from
// equal rows.
constexpr int kRows = 100000;

// The order matters: the INSERT in fill() names no columns, and plainStatements() reads by
// position, so moving a field shifts both.
QList<db::FieldDef> countDataFields() {
    using db::FieldType;
    return {
        {"SlideNo", FieldType::Integer},  {"SetNo", FieldType::Integer},  {"Counter", FieldType::Text, 4},
        {"DateCounted", FieldType::Date}, {"Area", FieldType::Single},    {"NoOfFields", FieldType::Single},
        {"Fibres", FieldType::Single},    {"Density", FieldType::Single}, {"n", FieldType::Single},
        {"ESD", FieldType::Single},       {"PV", FieldType::Single},      {"Status", FieldType::Integer},
        {"Comment", FieldType::Memo}};
}

void exec(sqlite3* handle, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(handle, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        QTextStream(stderr) << "SQLite: " << message << "\n";
        sqlite3_free(message);
        std::exit(1);
    }
}

// Exits the process on an SQL error, so callers get a compiled statement, which they must finalize
// before its connection closes.
sqlite3_stmt* prepare(sqlite3* handle, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &s, nullptr) != SQLITE_OK) {
        QTextStream(stderr) << "SQLite: " << sqlite3_errmsg(handle) << "\n";
        std::exit(1);
    }
    return s;
}

void fill(const QString& path) {
    auto database = db::Database::create(path);
    database->createTable("CountData", countDataFields());
    sqlite3* handle = database->handle();
    exec(handle, "BEGIN");
    sqlite3_stmt* s = prepare(handle, "INSERT INTO CountData VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // Twenty rows share a SlideNo: row 45 gets SlideNo 2 and SetNo 5.
    for (int i = 0; i < kRows; ++i) {
        sqlite3_bind_int(s, 1, i / 20);
        sqlite3_bind_int(s, 2, i % 20);
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, which suits a
        // literal that outlives the statement.
        sqlite3_bind_text(s, 3, "ABC", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 4, "2021-02-03", -1, SQLITE_STATIC);
        // Parameters 5 to 11 are the Single fields, Area to PV, so values are rounded to float
        // first. Row 1000 gets Fibres (c = 7) of 3 + 0.7 = 3.7.
        for (int c = 5; c <= 11; ++c)
            sqlite3_bind_double(s, c, double(float(i % 997 + c / 10.0)));
        sqlite3_bind_int(s, 12, 0);
        sqlite3_bind_text(s, 13, "a comment", -1, SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    exec(handle, "COMMIT");
    database->close();
}

double throughRecordset(const QString& path) {
    auto database = db::Database::open(path);
    QElapsedTimer timer;
    // Opening the file is not timed, but opening the recordset and the commit are.
    timer.start();
    auto rs = database->openRecordset("CountData");
    db::TransactionGuard trans(*database);
    for (; !rs->eof(); rs->moveNext()) {
        rs->edit();
        // Float arithmetic, as in plainStatements(), so both sides compute the same Density:
        // Fibres 10.7 gives 4.28.
        rs->setValue("Density", rs->value("Fibres").toFloat() / 2.5f);
        rs->update();
    }
    trans.commit();
    return timer.nsecsElapsed() / 1e6;
}

// The same work on a copy: read every row with its rowid into memory, then one UPDATE per row.
double plainStatements(const QString& path) {
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    db::detail::registerFunctions(handle); // the guards of the engine's file call them
    // synchronous belongs to the connection, not the file, so it is set on each run, before the
    // timer starts.
    exec(handle, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    QElapsedTimer timer;
    timer.start();
    struct Row {
        sqlite3_int64 rowid;
        double values[13];
        std::string texts[3];
    };
    std::vector<Row> rows;
    sqlite3_stmt* read = prepare(handle, "SELECT rowid, * FROM CountData ORDER BY rowid");
    while (sqlite3_step(read) == SQLITE_ROW) {
        Row r;
        r.rowid = sqlite3_column_int64(read, 0);
        // Result column 0 is the rowid, so values[c] holds field c + 1 of the table; values[6] is
        // Fibres.
        for (int c = 0; c < 13; ++c)
            r.values[c] = sqlite3_column_double(read, c + 1);
        // The string copies the text, because SQLite's pointer is good only until the next step. A
        // null pointer would be invalid here; fill() gives all three text fields a value.
        r.texts[0] = reinterpret_cast<const char*>(sqlite3_column_text(read, 3));
        r.texts[1] = reinterpret_cast<const char*>(sqlite3_column_text(read, 4));
        r.texts[2] = reinterpret_cast<const char*>(sqlite3_column_text(read, 13));
        rows.push_back(std::move(r));
    }
    sqlite3_finalize(read);
    exec(handle, "BEGIN");
    sqlite3_stmt* write = prepare(handle, "UPDATE CountData SET Density=? WHERE rowid=?");
    for (const Row& r : rows) {
        sqlite3_bind_double(write, 1, double(float(r.values[6]) / 2.5f));
        sqlite3_bind_int64(write, 2, r.rowid);
        sqlite3_step(write);
        // A statement must be reset before it can be bound again for the next row.
        sqlite3_reset(write);
    }
    sqlite3_finalize(write);
    exec(handle, "COMMIT");
    const double ms = timer.nsecsElapsed() / 1e6;
    sqlite3_close(handle);
    return ms;
}

} // namespace

int main() {
    QTemporaryDir dir;
    const QString engine = dir.filePath("engine.zdb");
    const QString plain = dir.filePath("plain.zdb");
    const QString bare = dir.filePath("bare.zdb");
    fill(engine);
    QFile::copy(engine, plain);
    QFile::copy(engine, bare);
    {
        // The same rows without the column guards: plain SQLite at its fastest.
        sqlite3* handle = nullptr;
        sqlite3_open(QFile::encodeName(bare).constData(), &handle);
        sqlite3_stmt* s = prepare(handle, "SELECT name FROM sqlite_master WHERE type='trigger'");
        // Names are collected and the SELECT finalized first, so no read of sqlite_master is open
        // while DROP TRIGGER changes it.
        QStringList triggers;
        while (sqlite3_step(s) == SQLITE_ROW)
            triggers << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        for (const QString& t : triggers)
            exec(handle, QStringLiteral("DROP TRIGGER \"%1\"").arg(t).toUtf8().constData());
        sqlite3_close(handle);
    }
    const double ours = throughRecordset(engine);
    const double same = plainStatements(plain);
    const double fastest = plainStatements(bare);
    QTextStream out(stdout);
    out << "rows: " << kRows << "\n";
    out << "recordset walk + Edit/Update, one transaction: " << ours << " ms\n";
    out << "plain prepared statements, same file (with column guards): " << same << " ms\n";
    out << "plain prepared statements, table without guards: " << fastest << " ms\n";
    // Above 1 the recordset is slower: 300 ms against 200 ms prints 1.5.
    out << "ratio recordset / plain (same file): " << ours / same << "\n";
    out << "ratio recordset / plain (without guards): " << ours / fastest << "\n";
    return 0;
}
