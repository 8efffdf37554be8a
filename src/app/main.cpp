#include "admin/frmOptions.h"
#include "core/startup/FrmMain.h"
#include "core/startup/Startup.h"
#include "platform/text/Text.h"
#include "slides/FrmRefSlides.h"
#include "slides/FrmTestSlides.h"

#include <QApplication>

// The main window's menu commands that open the windows of the subsystems.
static void registerWindows() {
    FrmMain::registerWindow(QStringLiteral("MnuDataSlides"), slides::showRefSlides);
    FrmMain::registerWindow(QStringLiteral("MnuDataTestSlides"), slides::showTestSlides);
    FrmMain::registerWindow(QStringLiteral("mnuSystemOptions"), admin::showOptions);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    text::pinLocale();
    registerWindows();
    if (!core::Main())
        return 1;
    return app.exec();
}
