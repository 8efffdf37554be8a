#pragma once

#include "core/datafile/DataFileOps.h"
#include "core/registers/WindowRegistry.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QLabel;
class QMenu;

// The main window: its menu bar starts every task. Loading it runs the start-up sequence.
// Windows of the other parts of the program are opened through the window registry, wired before the
// main window is built (the program's entry does it); a command whose window has no opener stays
// disabled. Commands that work on the data file stay disabled while no data file is set up, and while the
// data file is known to be damaged only what can help stays on (File > Repair, Restore, Select, New,
// Archive, Exit and Help), and the window says why.
class FrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit FrmMain(QWidget* parent = nullptr);

    // The menu commands' openers live in the one registry of core/registers/WindowRegistry.h; these
    // name it from the main window. command: the objectName of the menu item, for example
    // "MnuDataSlides"; "MnuSystemData" takes the data grid, which the command opens after the password
    // was accepted.
    using WindowOpener = core::WindowOpener;
    static void registerWindow(const QString& command, WindowOpener opener) {
        core::registerWindow(command, std::move(opener));
    }
    static void clearRegisteredWindows() { core::clearRegisteredWindows(); }

    // The start-up sequence: settings, data file check, limits, the minimum splash time, the version
    // check, the baseline and the caption.
    void Form_Load();
    // Makes the file the current data file and shows it in the caption.
    core::Adoption UseSelectedDataFile(const QString& path);
    // The splash that the first activation closes.
    void setSplash(QWidget* splash);
    bool hasDataFile() const { return m_hasDataFile; }

    QMenu* mnuFile = nullptr;
    QAction* MnuFileNew = nullptr;
    QAction* MnuFileSelect = nullptr;
    QAction* mnuFileArchive = nullptr;
    QAction* mnuFileRestore = nullptr;
    QAction* mnuFileCommit = nullptr;
    QAction* mnuFileIgnore = nullptr;
    QAction* MnuFileCompact = nullptr;
    QAction* MnuFileRepair = nullptr;
    QAction* MnuFileHyphen = nullptr;
    QAction* MnuFileExit = nullptr;

    QMenu* mnuData = nullptr;
    QAction* MnuDataSlides = nullptr;
    QAction* MnuDataCounter = nullptr;
    QAction* MnuDataTestSlides = nullptr;
    QAction* mnuDataRecounts = nullptr;
    QAction* mnuDataTrend = nullptr;
    QAction* mnuDataHyphen = nullptr;
    QAction* mnuDataAudit = nullptr;
    QAction* mnuDataAuditLog = nullptr;

    QMenu* mnuSystem = nullptr;
    QAction* MnuSystemCounters = nullptr;
    QAction* MnuSystemLimits = nullptr;
    QAction* MnuSystemData = nullptr;
    QAction* mnuSystemPrintSetup = nullptr;
    QAction* mnuSystemSchemes = nullptr;
    QAction* mnuSystemOptions = nullptr;

    QMenu* mnuHelp = nullptr;
    QAction* MnuHelpContents = nullptr;
    QAction* MnuHelpTechSupport = nullptr;
    QAction* MnuHelpHyphen = nullptr;
    QAction* mnuHelpAbout = nullptr;

    // Shown in the client area while no data file is set up.
    QLabel* lblNoDataFile = nullptr;
    // Shown in the client area while the data file is known to be damaged.
    QLabel* lblDamagedFile = nullptr;

    void MnuFileNew_Click();
    void MnuFileSelect_Click();
    void mnuFileArchive_Click();
    void mnuFileRestore_Click();
    void mnuFileCommit_Click();
    void mnuFileIgnore_Click();
    void MnuFileCompact_Click();
    void MnuFileRepair_Click();
    void MnuFileExit_Click();

    void MnuDataSlides_Click();
    void MnuDataCounter_Click();
    void MnuDataTestSlides_Click();
    void mnuDataRecounts_Click();
    void mnuDataTrend_Click();
    void MnuDataAudit_Click();
    void mnuDataAuditLog_Click();

    void MnuSystemCounters_Click();
    void MnuSystemLimits_Click();
    void MnuSystemData_Click();
    void mnuSystemPrintSetup_Click();
    void mnuSystemSchemes_Click();
    void mnuSystemOptions_Click();

    void MnuHelpContents_Click();
    void MnuHelpTechSupport_Click();
    void mnuHelpAbout_Click();

    void Form_Activate();
    // Updates the enabled state of the commands and the no-data-file notice.
    void updateCommands();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, void (FrmMain::*handler)());
    QAction* addSeparator(QMenu* menu, const char* name);
    void openRegistered(const QString& command);
    void showDataFileCaption();

    bool m_hasDataFile = false;
    QPointer<QWidget> m_splash;
};
