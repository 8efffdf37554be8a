#pragma once

#include <QString>

// Replacing a file by another in one step, so that an interrupted operation leaves either the old
// file or the new one and never deletes the only good copy first.
namespace files {

// Moves a finished, closed file over target (in the same folder). The new file takes target's
// permission bits and, where the user may hand it over, target's group, so whoever could use the
// old file still can. It is synced before the rename and the folder entry after it. Throws
// err::AppError (75, with the path) when a step fails; target is then as it was.
void replaceFile(const QString& finished, const QString& target);

// Flushes a closed file's contents to the disk.
void syncFile(const QString& path);

} // namespace files
