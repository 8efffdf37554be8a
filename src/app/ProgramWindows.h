#pragma once

namespace app {

// Gives every command of the program its window: the main window's menu items (by their objectName)
// and the windows the registers open (core::window). The program calls it once at start; a test that
// works the program through its commands calls it too.
void registerProgramWindows();

} // namespace app
