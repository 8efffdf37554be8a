#pragma once

#include "platform/errors/AppError.h"

#include <QByteArray>
#include <QString>
#include <functional>

// Files put in place whole: written beside their target under a work name, synced, and renamed over
// it, so that an interrupted operation leaves either the old file or the new one and never deletes
// the only good copy first. Every failure names the file and the system's reason.
namespace files {

// Error 75 naming the file and the reason ("Path/File access error (path: No space left on device)").
err::AppError fileError(const QString& path, int errorNumber);
err::AppError fileError(const QString& path, const QString& reason);

// Removes a file; a missing file is no failure. Throws fileError when it stays.
void removeIfExists(const QString& path);

// A name beside target that no file has yet: ".<name>.<tag>-<8 hex digits>" in target's folder. Work
// files are named so, and removeWorkFiles finds them again after a crash.
QString workFileBeside(const QString& target, const QString& tag);
// Removes the work files (and their journals) that an interrupted operation left in folder.
void removeWorkFiles(const QString& folder);

// Flushes a closed file's contents to the disk.
void syncFile(const QString& path);

// Moves a finished, closed file over target (in the same folder). The new file takes target's
// permission bits and, where the user may hand it over, target's group, so whoever could use the
// old file still can. It is synced before the rename and the folder entry after it. Throws
// fileError when a step fails; target is then as it was.
void replaceFile(const QString& finished, const QString& target);

// A whole, synced copy of source under a work name beside target, with target's access rights (else
// source's). The copy is removed when the object goes, unless it was put in place; a copy that fails
// half-way leaves no file behind.
class TempCopy {
public:
    TempCopy(const QString& source, const QString& target);
    ~TempCopy();
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;

    const QString& path() const { return m_path; }
    // Puts the copy over target (replaceFile).
    void replace(const QString& target);
    // Puts the copy at target, which must not exist yet: a file that appeared meanwhile is kept.
    void moveToNew(const QString& target);
    // The caller moved the copy away itself.
    void release() { m_path.clear(); }

private:
    QString m_path;
};

// Copies source over target through a work copy beside target. Throws when it cannot; target is then
// as it was.
void copyFileOver(const QString& source, const QString& target);
// Copies source to target, which must not exist yet; an existing file is never replaced.
void copyFileToNew(const QString& source, const QString& target);

// Writes bytes as the whole new contents of target (created when missing), through a work file.
void writeFile(const QString& target, const QByteArray& bytes);
// Appends bytes to a file (created when missing) and syncs it.
void appendToFile(const QString& path, const QByteArray& bytes);

// Test seam: the steps of this module's file work where the disk can fail. A hook, when set, is asked
// before each step with the file's path; a non-zero result (an errno value) makes the step fail so.
enum class Step { Write, Sync, Rename };
using FaultHook = std::function<int(Step, const QString& path)>;
void setFaultHook(FaultHook hook);

} // namespace files
