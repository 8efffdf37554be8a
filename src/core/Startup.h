#pragma once

#include <QString>

class FrmMain;

namespace core {

// The program's title and its version "major.minor.revision", from the build.
QString programTitle();
QString programVersion();

// The program's entry: the hourglass, the help folder, the splash shown at once, then the main
// window, whose start-up sequence runs before it becomes visible. The main window deletes itself when
// it closes, which ends the program.
FrmMain* Main();

} // namespace core
