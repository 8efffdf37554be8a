#include "core/startup/Startup.h"

#include "Version.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/startup/FrmMain.h"
#include "core/startup/frmTitle.h"
#include "platform/ui/Ui.h"

#include <QApplication>
#include <QIcon>
#include <QThread>
#include <QWindow>

namespace core {

namespace {

// Shows the splash and lets the window system put it on the screen before the start-up work blocks.
void showSplash(frmTitle* splash) {
    splash->show();
    for (int i = 0; i < 50 && !(splash->windowHandle() && splash->windowHandle()->isExposed()); ++i) {
        ui::doEvents();
        QThread::msleep(10);
    }
    splash->repaint();
    ui::doEvents();
}

} // namespace

QString programTitle() {
    return QStringLiteral(LUMENO_TITLE);
}

QString programVersion() {
    return QStringLiteral(LUMENO_VERSION_TEXT);
}

QString programPublisher() {
    return QStringLiteral(LUMENO_PUBLISHER);
}

FrmMain* Main() {
    FrmMain* main = nullptr;
    runSteps(place::Main, [&](Steps& step) {
        ui::setHourglass(true);
        QGuiApplication::setApplicationDisplayName(programTitle());
        // Every window and message box, the first ones before the main window too, carry the program's icon.
        QApplication::setWindowIcon(QIcon(programPicture(64)));
        g_HelpFile = QApplication::applicationDirPath() + QStringLiteral("/help");
        ui::setHelpFolder(g_HelpFile);
        auto* splash = new frmTitle;
        step([&] { showSplash(splash); });
        step([&] {
            main = new FrmMain;
            main->setAttribute(Qt::WA_DeleteOnClose);
            main->setSplash(splash);
            main->Form_Load();
            main->show();
            main->activateWindow();
        });
    });
    ui::setHourglass(false);
    return main;
}

} // namespace core
