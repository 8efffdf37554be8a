#pragma once

#include <QString>
#include <functional>

// The files an update touches, all in the installer's own folder: the payload kvx3.dat, the program
// file it replaces and the name under which the old program is kept.
namespace sorvendel {

// The program file's name on this system.
QString programFileName();

struct UpdateFiles {
    QString payload;
    QString program;
    QString backup; // the first free name of Lumeno3.bak, Lumeno3(1).bak, Lumeno3(2).bak, ...
};

// The three paths in folder; the backup name is the first under which nothing exists now.
UpdateFiles updateFilesIn(const QString& folder);

// The lines naming the payload and the program file when either is not a file; empty when both are.
QString missingFilesText(const UpdateFiles& files);

struct InstallOutcome {
    QString error;       // the system's text of the error that stopped the install; empty on success
    QString folderError; // after a success: why the folder could not be synced, so that the new
                         // program may not survive a power cut; empty when it was synced
};

// Installs the payload as the program file without the program's name ever being empty: the old
// program first gets the backup name as a second name (a hard link, which never replaces a file),
// then the payload, given the old program's permission bits and synced, is renamed over the program
// file, and the folder is synced. A kill at any point leaves a program that runs under the program's
// name. When a step before the rename fails, the backup name made by this install is taken away again.
// beforeEachCall runs before each file system call, so that a test can stop the process there.
InstallOutcome installUpdate(const UpdateFiles& files, const std::function<void()>& beforeEachCall = {});

} // namespace sorvendel
