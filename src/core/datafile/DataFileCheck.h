#pragma once

#include "platform/errors/AppError.h"

#include <QString>
#include <optional>

namespace core {

// Why the file at path cannot be used as a data file, in one message that names it and says why:
// missing or a folder, unreadable, no database, a damaged header, a database that holds no data of
// this program (another program's), or a data file of the current version that lacks a table or a
// column the program keeps its data in (typed SQL or another tool dropped or renamed it). A file that
// the engine refuses as damaged gives err::DamagedFile, which File > Repair may mend. Nothing when the
// file may be used. Looks at the file and changes nothing of it.
std::optional<err::AppError> dataFileProblem(const QString& path);

} // namespace core
