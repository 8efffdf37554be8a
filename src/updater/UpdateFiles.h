#pragma once

#include <QString>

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

// Moves the program file to the backup name and the payload to the program file's name, giving the
// new program the old one's permission bits. Neither move replaces a file that exists. When the
// second step fails the old program is put back. Returns an empty text on success, else the
// system's text of the error.
QString installUpdate(const UpdateFiles& files);

} // namespace sorvendel
