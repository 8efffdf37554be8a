/*
 * Registers the command windows before core::Main runs; a null result ends the process with code
 * 1.
 */
#include "app/ProgramWindows.h"
#include "core/startup/Startup.h"
#include "platform/text/Text.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    text::pinLocale();
    app::registerProgramWindows();
    if (!core::Main())
        return 1;
    return app.exec();
}
