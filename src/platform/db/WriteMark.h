#pragma once

#include "platform/db/Database.h"

// The write marker (setWriteMarker) on the writable connections: a connection's write is marked when
// its first statement that writes starts (outside a transaction, or as a transaction's first write),
// and the mark ends where the write ends: at the end of the statement after which the connection no
// longer holds the file for writing (committed, or refused before it held the file), at a rollback,
// or when the connection closes.
namespace db::detail {

void installWriteMarking(Database::Impl& d);
// Ends the connection's write mark, if it has one.
void endWriteMark(Database::Impl& d);

} // namespace db::detail
