#pragma once

#include "platform/db/Database.h"

// The write marker (setWriteMarker) on the writable connections: a connection's write is marked when
// its first statement that writes starts (outside a transaction, or as a transaction's first write),
// and the mark ends where the write ends: at the end of the statement after which the connection no
// longer holds the file for writing (committed, rolled back by the program or by the engine after a
// failure, or refused before it held the file), or when the connection closes. A statement that
// writes is stepped to its end: the engine reports a statement's end before a reset finishes a write
// left half way, so such a write's mark would stay until the connection's next statement ends.
namespace db::detail {

void installWriteMarking(Database::Impl& d);
// Ends the connection's write mark, if it has one.
void endWriteMark(Database::Impl& d);

} // namespace db::detail
