#pragma once

#include <QString>

class FrmMain;

namespace core {

// The program's title, its version "major.minor.revision" and its publisher, from the build.
QString programTitle();
QString programVersion();
QString programPublisher();

// The program's entry: the hourglass, the help folder, the splash shown at once, then the main
// window, whose start-up sequence runs before it becomes visible. The main window deletes itself when
// it closes, which ends the program.
FrmMain* Main();

} // namespace core
