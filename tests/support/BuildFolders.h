#pragma once

#include "TestFolders.h"

#include <QString>
#include <QtGlobal>

// Where the build that made this test program put the program's files (the prototype data file, the
// help) and where the sources lie. CTest names them in LUMENO_BIN_DIR and LUMENO_TEST_SOURCE; a test
// program run by hand, with neither set, uses the folders of the build that made it.
namespace build {

inline QString binFolder() {
    const QString named = qEnvironmentVariable("LUMENO_BIN_DIR");
    return named.isEmpty() ? QStringLiteral(LUMENO_BUILD_BIN_DIR) : named;
}

inline QString sourceFolder() {
    const QString named = qEnvironmentVariable("LUMENO_TEST_SOURCE");
    return named.isEmpty() ? QStringLiteral(LUMENO_BUILD_SOURCE_DIR) : named;
}

} // namespace build
