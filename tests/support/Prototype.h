#pragma once

#include "support/BuildFolders.h"

#include <QFile>
#include <QString>

// The prototype data file the build writes beside the program.
inline QString prototypePath() {
    return build::binFolder() + QStringLiteral("/KVX.pro");
}

// A writable copy of the prototype at path; false when the prototype is missing or cannot be copied.
inline bool copyPrototype(const QString& path) {
    if (!QFile::copy(prototypePath(), path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// A test's fixture data file: a copy of the prototype, or the test run stops with the reason.
inline void copyPrototypeOrStop(const QString& path) {
    if (!copyPrototype(path))
        qFatal("The prototype data file %s is missing", qPrintable(prototypePath()));
}
