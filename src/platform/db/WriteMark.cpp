#include "platform/db/WriteMark.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"

#include <utility>

namespace db::detail {

namespace {

WriteMarker g_writeMarker;

// A write statement starts: the first of its transaction, or one outside a transaction, is marked.
// Statements that only read (BEGIN and COMMIT among them) and every later statement of a marked write
// cost a test or two.
void onStatementStart(Database::Impl& d, sqlite3_stmt* statement) {
    if (sqlite3_stmt_readonly(statement))
        return;
    noteWriteStarted(d.db, statement);
    if (d.writeMark || !g_writeMarker)
        return;
    // The marker that marked is the one told of the end, whatever was installed meanwhile.
    if (g_writeMarker(d.path, true))
        d.writeMark = g_writeMarker;
}

// A statement ended (done, failed or reset): the connection holds the file for writing only inside
// a write transaction. Outside one, its write was committed, rolled back, or refused before it held
// the file (a busy refusal), and the mark ends with it. A rollback the engine makes of its own accord
// (an I/O error, a commit that cannot sync) happens inside the failing statement, before its end is
// reported, so it needs no hook of its own.
void onStatementEnd(Database::Impl& d) {
    if (d.writeMark && sqlite3_txn_state(d.db, nullptr) != SQLITE_TXN_WRITE)
        endWriteMark(d);
}

int onTrace(unsigned event, void* context, void* statement, void*) {
    auto& d = *static_cast<Database::Impl*>(context);
    if (event == SQLITE_TRACE_STMT)
        onStatementStart(d, static_cast<sqlite3_stmt*>(statement));
    else
        onStatementEnd(d);
    return 0;
}

} // namespace

void installWriteMarking(Database::Impl& d) {
    sqlite3_trace_v2(d.db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &onTrace, &d);
}

void endWriteMark(Database::Impl& d) {
    if (!d.writeMark)
        return;
    const WriteMarker marker = std::exchange(d.writeMark, nullptr);
    marker(d.path, false);
}

} // namespace db::detail

namespace db {

void setWriteMarker(WriteMarker mark) {
    detail::g_writeMarker = std::move(mark);
}

} // namespace db
