// Writes the prototype data file: an empty data file of the current version with its seed rows.
// The file is built under a temporary name in the same folder and renamed into place, so a broken
// build never leaves a half-written prototype behind.

#include "core/datafile/Schema.h"
#include "platform/errors/AppError.h"
#include "platform/files/Files.h"

#include <QCoreApplication>
#include <QFile>

#include <iostream>

namespace {

void removeIfExists(const QString& path) {
    if (QFile::exists(path) && !QFile::remove(path))
        throw err::AppError(err::FileAccess, QStringLiteral("Cannot remove ") + path);
}

void writePrototype(const QString& target) {
    const QString temp = target + QStringLiteral(".new");
    removeIfExists(temp + QStringLiteral("-journal"));
    removeIfExists(temp);
    core::schema::createDataFile(temp);
    try {
        files::replaceFile(temp, target);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::cerr << "usage: make_prototype <output file>\n";
        return 2;
    }
    try {
        writePrototype(args.at(1));
    } catch (const err::AppError& e) {
        std::cerr << "make_prototype: error " << e.number() << ": " << e.description().toStdString() << '\n';
        return 1;
    }
    return 0;
}
