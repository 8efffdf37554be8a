#pragma once

#include "platform/errors/AppError.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>

// Files put in place whole: written beside their target under a work name, synced, and renamed over
// it, so that an interrupted operation leaves either the old file or the new one and never deletes
// the only good copy first. Every failure names the file and the system's reason.
namespace files {

// A folder path as the program keeps folders: ending in a separator.
QString withSeparator(QString folder);

// Error 75 naming the file and the reason ("Path/File access error (path: No space left on device)").
err::AppError fileError(const QString& path, int errorNumber);
err::AppError fileError(const QString& path, const QString& reason);

// Whether the disk is the cause of a failure: a full disk (ENOSPC, EDQUOT), one that failed to read
// or write (EIO), or one that may only be read (EROFS), as the files here and the data file engine
// report them.
enum class DiskFault { None, Full, Failed, ReadOnly };
DiskFault diskFaultOf(const err::AppError& error);
// A failure whose cause is the disk, said in words, with the same number: the user's file named, what
// could not be done with it (done: "written", "compacted"), the cause, and what became of the file
// (state, a sentence of its own). Any other failure as it is. The error said names no file() of its
// own any more: its description names the file.
err::AppError diskFaultInWords(const err::AppError& error, const QString& file, const QString& done,
                               const QString& state);

// The file a user knows for a file the program or the engine works on beside it: the target of a
// work file (workFileBeside), the data file of its engine's journal ("-journal", "-wal"); any other
// path as it is.
QString usersFileOf(const QString& path);

// Removes a file; a missing file is no failure. Throws fileError when it stays.
void removeIfExists(const QString& path);

// This computer's name as work files carry it (letters, digits, '.', '-' and '_').
QString thisComputer();

// A name beside target that no file has yet:
// ".<name>~lumeno3-<tag>~<computer>~<process id>~<8 hex digits>" in target's folder. Every work file
// of the program is named so (tag: lower-case letters); the mark "~lumeno3-" is the program's own, and
// removeWorkFiles finds the names again after a crash.
QString workFileBeside(const QString& target, const QString& tag);
// The mark that every work file's name carries after its target's name, as a regular expression:
// "~lumeno3-<tag>~<computer>~<process id>~<8 hex digits>", with "-journal" after it for the engine's
// journal of a work file. The computer is its first capture, the process id its second.
QString workMarkPattern();
// Removes the work files (and their journals) that an interrupted operation left in folder: those
// this computer's processes made that no longer run, and this process's own, so it is called when an
// operation starts, before it makes work files of its own. Work files of another running copy of the
// program stay, so do those of another computer sharing the folder, and so does every file without
// the mark (earlier versions' work names included: they are too like the users' own hidden files).
void removeWorkFiles(const QString& folder);

// The permission bits of a file the program makes beside another (a data file's lock file, its audit
// log and the log's pending lines): the other file's read and write bits, read and write for the owner
// always, whatever the umask, so that every user who may write the other file may use it. 0666 when
// the other file cannot be looked at.
unsigned modeBeside(const QString& file);

// A file opened with the access of flags (O_RDWR, or O_WRONLY with O_APPEND), made when missing with
// the permission bits mode whatever the umask. A file that goes between the attempt to make it and
// the opening of the one that was there is made again. With readOnlyFallback an existing file this
// user may not write is opened for reading only. fd is -1, with errno set, when the file can be
// neither made nor opened.
struct OpenedFile {
    int fd = -1;
    bool made = false;     // this call made the file
    bool writable = false; // opened with the access asked for
};
OpenedFile openOrMake(const QString& path, int flags, unsigned mode, bool readOnlyFallback = false);

// Flushes a closed file's contents to the disk.
void syncFile(const QString& path);

// Moves a finished, closed file over target (in the same folder). The new file takes target's
// permission bits and, where the user may hand it over, target's owner or else its group, so whoever
// could use the old file still can. It is synced before the rename and the folder entry after it. Throws
// fileError when a step before the rename fails; target is then as it was. A folder that cannot be
// synced after the rename is no failure (the new file is in place): it is noted for takeNotices.
void replaceFile(const QString& finished, const QString& target);
// The same, the new file taking the rights of the file at rightsOf instead (a copy of a data file
// takes the data file's, whatever the umask and whatever an older copy had).
void replaceFile(const QString& finished, const QString& target, const QString& rightsOf);

// What the user should hear of file work that succeeded only in part since the last call: files put
// in place whose folder entry could not be synced, so that they may not survive a power cut. The
// operation that met it goes on; the notes are told when it ends.
QStringList takeNotices();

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
    // Puts the copy over target with the rights of the file at rightsOf.
    void replace(const QString& target, const QString& rightsOf);
    // Puts the copy at target, which must not exist yet: a file that appeared meanwhile is kept.
    void moveToNew(const QString& target);
    // The caller moved the copy away itself.
    void release() { m_path.clear(); }

private:
    QString m_path;
};

// Copies source to target, which must not exist yet; an existing file is never replaced.
void copyFileToNew(const QString& source, const QString& target);

// The new contents of target, streamed into a work file beside it and put in its place whole by
// commit(): the device for writers that produce a file piece by piece (the PDF engine, the CSV lines,
// an image). Every write is checked, which a device of Qt's own leaves to its callers: the first
// failure is kept and refuses later writes, and commit() reports it. Writes are gathered in a buffer
// of bounded size. A work file not put in place is removed when the object goes.
class WorkFile : public QIODevice {
public:
    // Creates the work file, open for writing. Throws fileError naming target.
    explicit WorkFile(const QString& target);
    ~WorkFile() override;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    const QString& target() const { return m_target; }
    bool isSequential() const override { return true; }
    // Writes out what is gathered, syncs and closes the work file and puts it over target
    // (replaceFile). Throws fileError naming target and the reason of the first failed write or step;
    // target is then as it was and the work file gone.
    void commit();
    // Removes the work file; target stays as it was.
    void discard();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool writeOut();
    void closeDescriptor();

    QString m_target;
    QString m_path;
    int m_fd = -1;
    int m_error = 0; // errno of the first failure
    QByteArray m_gathered;
};

// Writes bytes as the whole new contents of target (created when missing), through a work file.
void writeFile(const QString& target, const QByteArray& bytes);
// Appends bytes to a file (created when missing) and syncs it. A write or sync that fails cuts the
// file back to its former length, so no part of bytes stays to be read as a line of its own (as far as
// the disk lets it be cut back). Once the sync succeeded the bytes are appended: a failing close
// after it is no failure.
void appendToFile(const QString& path, const QByteArray& bytes);
// The same for bytes given a piece at a time: nextPiece gives the next, empty after the last. A piece
// that cannot be had (nextPiece throws) fails the append as a failed write does. A file that the append
// makes gets the permission bits createMode, whatever the umask.
void appendToFile(const QString& path, const std::function<QByteArray()>& nextPiece, unsigned createMode = 0644);

// Test seam: the steps of this module's file work where the disk can fail. A hook, when set, is asked
// before each step with the file's path; a non-zero result (an errno value) makes the step fail so.
// SyncFolder is the sync of the folder entry of a file just put in place, asked with that file's path;
// Rights is the handing of target's permission bits to the finished file, asked with the finished
// file's path. Lock is the taking of a lock on a file, asked by whoever locks one (a file system
// without locks answers ENOLCK). Close is the close of a file written to; Truncate the cutting back
// of a failed append.
enum class Step { Write, Sync, Rename, SyncFolder, Rights, Lock, Close, Truncate };
using FaultHook = std::function<int(Step, const QString& path)>;
void setFaultHook(FaultHook hook);
// The injected failure of a step on path: an errno value, 0 when the step may run.
int injectedFault(Step step, const QString& path);

} // namespace files
