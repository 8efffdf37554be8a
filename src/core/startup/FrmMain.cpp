#include "core/startup/FrmMain.h"

#include "core/datafile/AuditLogLines.h"
#include "core/datafile/DataFileCheck.h"
#include "core/datafile/DataFileDamage.h"
#include "core/datafile/DataFileOps.h"
#include "core/datafile/DataFileUse.h"
#include "core/datafile/DataFileVersion.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/registers/WindowRegistry.h"
#include "core/settings/Settings.h"
#include "core/startup/Startup.h"
#include "core/startup/frmAbout.h"
#include "core/startup/frmTitle.h"
#include "core/windows/FrmAuditLog.h"
#include "core/windows/FrmPassword.h"
#include "platform/db/Database.h"
#include "platform/errors/AppError.h"
#include "platform/ui/Printing.h"
#include "platform/ui/Ui.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {

constexpr int MainHelpContext = 100;
constexpr qint64 SplashMinimumMs = 5000;

const QString DataFileFilter = QStringLiteral("Lumeno Database (*.zdb)");

} // namespace

FrmMain::FrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Lumeno Program"));
    setWindowIcon(QIcon(core::programPicture(64)));
    core::setWindowHelp(this, MainHelpContext);
    buildMenus();

    auto* client = new QWidget(this);
    lblNoDataFile = new QLabel(
        QStringLiteral("No data file is open.\n\nUse File > New to create one or File > Select to open one."),
        client);
    lblNoDataFile->setObjectName(QStringLiteral("lblNoDataFile"));
    lblNoDataFile->setAlignment(Qt::AlignCenter);
    lblNoDataFile->setWordWrap(true);
    lblDamagedFile = new QLabel(client);
    lblDamagedFile->setObjectName(QStringLiteral("lblDamagedFile"));
    lblDamagedFile->setAlignment(Qt::AlignCenter);
    lblDamagedFile->setWordWrap(true);
    auto* layout = new QVBoxLayout(client);
    layout->addWidget(lblNoDataFile);
    layout->addWidget(lblDamagedFile);
    setCentralWidget(client);
    // Damage met in any window turns the commands that cannot help off at once.
    core::onDataFileDamageChanged(this, [this] { updateCommands(); });

    resize(760, 520);
    updateCommands();
    ui::centreOnScreen(this);
}

QAction* FrmMain::addItem(QMenu* menu, const char* name, const QString& caption, void (FrmMain::*handler)()) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return item;
}

QAction* FrmMain::addSeparator(QMenu* menu, const char* name) {
    QAction* item = menu->addSeparator();
    item->setObjectName(QLatin1String(name));
    return item;
}

void FrmMain::buildMenus() {
    QMenuBar* bar = menuBar();
    mnuFile = bar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    MnuFileNew = addItem(mnuFile, "MnuFileNew", QStringLiteral("&New"), &FrmMain::MnuFileNew_Click);
    MnuFileSelect =
        addItem(mnuFile, "MnuFileSelect", QStringLiteral("&Select"), &FrmMain::MnuFileSelect_Click);
    mnuFileArchive =
        addItem(mnuFile, "mnuFileArchive", QStringLiteral("&Archive"), &FrmMain::mnuFileArchive_Click);
    mnuFileRestore =
        addItem(mnuFile, "mnuFileRestore", QStringLiteral("&Restore"), &FrmMain::mnuFileRestore_Click);
    mnuFileCommit =
        addItem(mnuFile, "mnuFileCommit", QStringLiteral("C&ommit Changes"), &FrmMain::mnuFileCommit_Click);
    mnuFileIgnore =
        addItem(mnuFile, "mnuFileIgnore", QStringLiteral("&Ignore Changes"), &FrmMain::mnuFileIgnore_Click);
    MnuFileCompact =
        addItem(mnuFile, "MnuFileCompact", QStringLiteral("&Compact"), &FrmMain::MnuFileCompact_Click);
    MnuFileRepair =
        addItem(mnuFile, "MnuFileRepair", QStringLiteral("R&epair"), &FrmMain::MnuFileRepair_Click);
    MnuFileHyphen = addSeparator(mnuFile, "MnuFileHyphen");
    MnuFileExit = addItem(mnuFile, "MnuFileExit", QStringLiteral("E&xit"), &FrmMain::MnuFileExit_Click);

    mnuData = bar->addMenu(QStringLiteral("&Data"));
    mnuData->setObjectName(QStringLiteral("mnuData"));
    MnuDataSlides =
        addItem(mnuData, "MnuDataSlides", QStringLiteral("Reference &Slides"), &FrmMain::MnuDataSlides_Click);
    MnuDataCounter = addItem(mnuData, "MnuDataCounter", QStringLiteral("&Counter Performance"),
                             &FrmMain::MnuDataCounter_Click);
    MnuDataTestSlides = addItem(mnuData, "MnuDataTestSlides", QStringLiteral("&Test Slides"),
                                &FrmMain::MnuDataTestSlides_Click);
    mnuDataRecounts = addItem(mnuData, "mnuDataRecounts", QStringLiteral("R&e-analysis of Routine Samples"),
                              &FrmMain::mnuDataRecounts_Click);
    mnuDataTrend =
        addItem(mnuData, "mnuDataTrend", QStringLiteral("T&rend Analysis"), &FrmMain::mnuDataTrend_Click);
    mnuDataHyphen = addSeparator(mnuData, "mnuDataHyphen");
    mnuDataAudit =
        addItem(mnuData, "mnuDataAudit", QStringLiteral("&Audit Database"), &FrmMain::MnuDataAudit_Click);
    mnuDataAuditLog =
        addItem(mnuData, "mnuDataAuditLog", QStringLiteral("Audit &Log"), &FrmMain::mnuDataAuditLog_Click);

    mnuSystem = bar->addMenu(QStringLiteral("&System"));
    mnuSystem->setObjectName(QStringLiteral("mnuSystem"));
    MnuSystemCounters = addItem(mnuSystem, "MnuSystemCounters", QStringLiteral("&Counters"),
                                &FrmMain::MnuSystemCounters_Click);
    MnuSystemLimits = addItem(mnuSystem, "MnuSystemLimits", QStringLiteral("&Limit Values"),
                              &FrmMain::MnuSystemLimits_Click);
    MnuSystemData =
        addItem(mnuSystem, "MnuSystemData", QStringLiteral("Data &Grid"), &FrmMain::MnuSystemData_Click);
    mnuSystemPrintSetup = addItem(mnuSystem, "mnuSystemPrintSetup", QStringLiteral("&Print Setup"),
                                  &FrmMain::mnuSystemPrintSetup_Click);
    mnuSystemSchemes =
        addItem(mnuSystem, "mnuSystemSchemes", QStringLiteral("Sc&hemes"), &FrmMain::mnuSystemSchemes_Click);
    mnuSystemOptions =
        addItem(mnuSystem, "mnuSystemOptions", QStringLiteral("&Options"), &FrmMain::mnuSystemOptions_Click);

    mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    MnuHelpContents =
        addItem(mnuHelp, "MnuHelpContents", QStringLiteral("&Contents"), &FrmMain::MnuHelpContents_Click);
    MnuHelpTechSupport = addItem(mnuHelp, "MnuHelpTechSupport", QStringLiteral("&Technical Support"),
                                 &FrmMain::MnuHelpTechSupport_Click);
    MnuHelpHyphen = addSeparator(mnuHelp, "MnuHelpHyphen");
    mnuHelpAbout = addItem(mnuHelp, "mnuHelpAbout", QStringLiteral("&About"), &FrmMain::mnuHelpAbout_Click);
}

// A command is available when the data file it works on is set up and the window it opens is part of
// the program. While the data file is known to be damaged, only the commands that can help are.
void FrmMain::updateCommands() {
    struct Rule {
        QAction* item;
        bool needsDataFile;
        bool opensWindow;
        bool helpsWhileDamaged;
    };
    const Rule rules[] = {
        {mnuFileArchive, true, true, true},     {mnuFileRestore, false, true, true},
        {mnuFileCommit, true, false, false},    {mnuFileIgnore, true, false, false},
        {MnuFileCompact, true, false, false},   {MnuFileRepair, true, false, true},
        {MnuDataSlides, true, true, false},     {MnuDataCounter, true, true, false},
        {MnuDataTestSlides, true, true, false}, {mnuDataRecounts, true, true, false},
        {mnuDataTrend, true, true, false},      {mnuDataAudit, true, true, false},
        {MnuSystemCounters, true, true, false}, {MnuSystemLimits, true, true, false},
        {MnuSystemData, true, true, false},     {mnuSystemSchemes, true, true, false},
        {mnuSystemOptions, false, true, false}, {mnuSystemPrintSetup, false, false, false},
    };
    const bool damaged = m_hasDataFile && core::dataFileKnownDamaged();
    for (const Rule& rule : rules) {
        const bool fileReady = !rule.needsDataFile || m_hasDataFile;
        const bool windowReady = !rule.opensWindow || core::isRegistered(rule.item->objectName());
        rule.item->setEnabled(fileReady && windowReady && (!damaged || rule.helpsWhileDamaged));
    }
    mnuDataAuditLog->setEnabled(m_hasDataFile && !damaged && core::auditLogExists());
    lblNoDataFile->setVisible(!m_hasDataFile);
    lblDamagedFile->setVisible(damaged);
    if (damaged)
        lblDamagedFile->setText(
            QStringLiteral(
                "The data file '%1' is damaged, so it cannot be used as it is: only File > Repair, "
                "Restore, Select, New and Archive are offered.\n\nChoose File > Repair to rebuild it "
                "from what can still be read, or File > Restore to put back a copy you archived.")
                .arg(g_DatabasePath));
}

void FrmMain::setSplash(QWidget* splash) {
    m_splash = splash;
}

void FrmMain::showDataFileCaption() {
    setWindowTitle(core::programTitle() + QStringLiteral(" - [") + g_DataFileName + QStringLiteral("]"));
}

void FrmMain::Form_Load() {
    ui::setHourglass(true);
    const qint64 t0 = ui::monotonicMs();
    core::runSteps(core::place::FrmMain_Form_Load, [&](core::Steps& step) {
        step([] { core::ReadSettings(); });
        updateCommands();
        // A file that is there but cannot be used (a folder, unreadable, no data file at all, a damaged
        // header, another program's database, a data file that lacks the program's tables) is said
        // once, by name and with the reason, and then asked for again as a missing one is: nothing is
        // copied from it and the window names no file. A file the engine finds damaged is kept for
        // File > Repair, and one that another copy holds is left to the steps that wait for it.
        QString unusable;
        const bool there = !g_DataFileName.isEmpty() && QFileInfo::exists(g_DatabasePath);
        if (there) {
            const std::optional<err::AppError> problem = core::dataFileProblem(g_DatabasePath);
            if (problem && problem->number() != err::DamagedFile && problem->number() != err::FileLocked)
                unusable = problem->description();
        }
        if (!there || !unusable.isEmpty()) {
            // The user is asked for a file now: the normal pointer while the message and the file box
            // are up, the hourglass again for the rest of the start-up.
            ui::setHourglass(false);
            step([&] {
                ui::msgBox(
                    unusable.isEmpty()
                        ? QStringLiteral("Data file not found or invalid.\n\nClick OK then select database "
                                         "from list.")
                        : unusable + QStringLiteral("\n\nClick OK then select a data file from the list."),
                    ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
            });
            step([this] { MnuFileSelect_Click(); });
            // Cancelled: the main window opens without a data file and says so.
            if (!m_hasDataFile)
                return;
            ui::setHourglass(true);
        }
        if (!step([] { core::useDataFile(g_DatabasePath); }))
            return;
        core::forgetDataFileDamage();
        m_hasDataFile = true;
        updateCommands();
        // A data file that the engine refuses as damaged is named once, with the way to mend it, and
        // nothing more is read from it or copied. Damage that the steps below meet (a page that only
        // the baseline's check reads) is said by the error prompt in the same words, and ends the start
        // there too (as Abort does).
        if (!core::dataFileOpens()) {
            core::markDataFileDamaged();
            showDataFileCaption();
            return;
        }
        step([] { core::LoadLimitValues(); });
        if (core::dataFileKnownDamaged())
            return;
        // The baseline is taken after the version check, so that Ignore Changes never brings back a
        // file of an older layout over an upgraded one. A file of the current version gives the check
        // nothing to ask, and both are done while the splash shows (the copy of a large file takes
        // seconds); an older file is asked about once the splash has had its time.
        const bool current = core::DataFileIsCurrent();
        const auto splashTime = [t0] { ui::waitUntil(t0 + SplashMinimumMs); };
        if (!current)
            step(splashTime);
        step([] { core::CheckDataFileVersion(); });
        if (core::dataFileKnownDamaged())
            return;
        // Audit lines that a run which did not end kept beside the log reach it now. Where this user
        // may not write the log or those lines, they wait for one who may: the start goes on.
        step([] {
            try {
                core::settleAuditLog();
            } catch (const core::AuditFileRefused& refused) {
                ui::msgBox(refused.description(), ui::Buttons::OK, ui::Icon::Exclamation,
                           QStringLiteral("Audit Log"));
            }
        });
        step(core::BackupDataFile);
        if (current)
            step(splashTime);
        step([this] { showDataFileCaption(); });
    });
    if (m_hasDataFile && core::dataFileKnownDamaged())
        showDataFileCaption();
    updateCommands();
    ui::setHourglass(false);
}

core::Adoption FrmMain::UseSelectedDataFile(const QString& path) {
    // Damage that the adoption meets is the new file's; a file that is not adopted leaves the current
    // one as it was known.
    const bool wasDamaged = core::dataFileKnownDamaged();
    core::forgetDataFileDamage();
    const core::Adoption adoption = core::adoptDataFile(path);
    if (!adoption.adopted && wasDamaged)
        core::markDataFileDamaged();
    // A file that was not adopted leaves the current one, which may be none that is usable.
    m_hasDataFile = adoption.adopted || (m_hasDataFile && core::dataFileExists());
    if (adoption.adopted)
        showDataFileCaption();
    updateCommands();
    return adoption;
}

void FrmMain::MnuFileSelect_Click() {
    ui::FileBox box;
    box.title = QStringLiteral("Open Database");
    box.folder = g_DataPathSetting;
    // Without a data file name in the settings the path is only the folder: propose no name then.
    box.fileName = g_DataFileName.isEmpty() ? QString() : g_DatabasePath;
    box.filter = DataFileFilter;
    box.mustExist = true;
    const QString path = ui::getOpenFileName(this, box);
    if (path.isEmpty())
        return;
    UseSelectedDataFile(path);
}

void FrmMain::MnuFileNew_Click() {
    QString path;
    for (;;) {
        ui::FileBox box;
        box.title = QStringLiteral("Enter new Lumeno database name");
        box.folder = g_DataPathSetting;
        box.filter = DataFileFilter;
        box.mustExist = false;
        box.confirmOverwrite = false;
        path = ui::getSaveFileName(this, box);
        if (path.isEmpty())
            return;
        // A name typed without an extension gets the data files' own, so that the next start-up, which
        // looks for the stored name followed by ".zdb", finds the new file.
        if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
            path += QStringLiteral(".zdb");
        if (!QFileInfo::exists(path))
            break;
        ui::beep();
        ui::msgBox(QStringLiteral(
                       "Overwrite refused!\n\nThe system will not permit the overwriting of existing data "
                       "files."),
                   ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
    }
    const core::Outcome made = core::runSteps(core::place::FrmMain_MnuFileNew_Click, [&](core::Steps& step) {
        step([&] { core::createFromPrototype(path); });
    });
    if (!made.ok())
        return;
    const core::Adoption adoption = UseSelectedDataFile(path);
    ui::setHourglass(false);
    if (!adoption.adopted)
        return;
    // The default is only claimed when the settings were written.
    const QString told =
        adoption.madeDefault
            ? QStringLiteral("The default data file has been set to: '") + g_DataFileName +
                  QStringLiteral("'")
            : QStringLiteral("'") + g_DataFileName +
                  QStringLiteral(
                      "' is open now, but it could not be made the default data file: the settings "
                      "file could not be written.");
    ui::msgBox(QStringLiteral("New file created successfully!\n\n") + told, ui::Buttons::OK,
               adoption.madeDefault ? ui::Icon::Information : ui::Icon::Exclamation, QStringLiteral("New"));
}

void FrmMain::mnuFileArchive_Click() {
    g_Mode = Mode::Archive;
    openRegistered(mnuFileArchive->objectName());
}

void FrmMain::mnuFileRestore_Click() {
    g_Mode = Mode::Restore;
    openRegistered(mnuFileRestore->objectName());
}

void FrmMain::mnuFileCommit_Click() {
    core::CommitChanges();
}

void FrmMain::mnuFileIgnore_Click() {
    core::IgnoreChanges();
    updateCommands();
}

void FrmMain::MnuFileCompact_Click() {
    core::CompactDataFile();
}

void FrmMain::MnuFileRepair_Click() {
    // A repair that ran leaves a file that can be used (rebuilt, or found sound).
    if (core::RepairDataFile())
        core::forgetDataFileDamage();
    updateCommands();
}

void FrmMain::MnuFileExit_Click() {
    close();
}

void FrmMain::openRegistered(const QString& command) {
    if (core::openWindow(command, this))
        updateCommands();
}

void FrmMain::MnuDataSlides_Click() {
    openRegistered(MnuDataSlides->objectName());
}
void FrmMain::MnuDataCounter_Click() {
    openRegistered(MnuDataCounter->objectName());
}
void FrmMain::MnuDataTestSlides_Click() {
    openRegistered(MnuDataTestSlides->objectName());
}
void FrmMain::mnuDataRecounts_Click() {
    openRegistered(mnuDataRecounts->objectName());
}
void FrmMain::mnuDataTrend_Click() {
    openRegistered(mnuDataTrend->objectName());
}
void FrmMain::MnuSystemCounters_Click() {
    openRegistered(MnuSystemCounters->objectName());
}
void FrmMain::MnuSystemLimits_Click() {
    openRegistered(MnuSystemLimits->objectName());
}
void FrmMain::mnuSystemSchemes_Click() {
    openRegistered(mnuSystemSchemes->objectName());
}
void FrmMain::mnuSystemOptions_Click() {
    openRegistered(mnuSystemOptions->objectName());
}

void FrmMain::MnuDataAudit_Click() {
    if (ui::msgBox(QStringLiteral("You are about to audit the database.\nDo you wish to continue?"),
                   ui::Buttons::YesNo, ui::Icon::Question, QStringLiteral("Audit")) != ui::Result::Yes)
        return;
    openRegistered(mnuDataAudit->objectName());
}

void FrmMain::mnuDataAuditLog_Click() {
    if (ui::openWithViewer(g_AuditLogPath))
        return;
    // Without a desktop program that opens it the program shows the log itself.
    QString reason;
    if (ShowAuditLog(g_AuditLogPath, this, &reason))
        return;
    // The user can still find the log by its path.
    ui::msgBox(QStringLiteral("The audit log cannot be shown: it cannot be read (%1).\n\nThe audit log is the "
                              "file:\n")
                       .arg(reason) +
                   g_AuditLogPath,
               ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Audit Log"));
}

void FrmMain::MnuSystemData_Click() {
    if (!core::isRegistered(MnuSystemData->objectName()))
        return;
    core::runSteps(core::place::NoCode, [&](core::Steps& step) {
        // The password window is over the main window as the grid is: damage met in it closes it.
        const core::OpenWindowScope open;
        bool accepted = false;
        step([&] { accepted = core::askPassword(this); });
        if (accepted && !core::closingAfterDamage())
            step([&] { core::openWindow(MnuSystemData->objectName(), this); });
    });
    updateCommands();
}

void FrmMain::mnuSystemPrintSetup_Click() {
    try {
        ui::printerSetup(this, ui::sharedPrinter());
    } catch (...) {
        // A cancelled or failed printer set-up changes nothing.
    }
}

void FrmMain::MnuHelpContents_Click() {
    core::ShowContextHelp(this);
}

void FrmMain::MnuHelpTechSupport_Click() {
    ui::showHelpTopic(this, QStringLiteral("TechnicalSupport.htm"));
}

void FrmMain::mnuHelpAbout_Click() {
    try {
        frmAbout about(this);
        ui::showModal(&about);
    } catch (...) {
        // The about box is not worth an error prompt.
    }
}

void FrmMain::Form_Activate() {
    if (!m_splash)
        return;
    m_splash->close();
    m_splash->deleteLater();
    m_splash = nullptr;
}

void FrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}
