/*
 * Runs the dialog that copies *.zdb files out of the data folder or back into it, in the direction
 * g_Mode sets. Drive and folder choices both end in setDirPath, which stores m_dirPath, rebuilds
 * the folder list and, when restoring, reloads the file list from that folder. When archiving, the
 * file list stays on g_DataFolder and m_dirPath is only the destination. OK hands the selected
 * names to CopyDataFiles, whose result decides whether the window closes. Failures while loading
 * or changing drive go through driveStep, which turns the user's answer into stop, repeat or carry
 * on.
 */
#include "admin/FrmArchive.h"

#include "core/datafile/DataFileOps.h"
#include "core/datafile/DataFileUse.h"
#include "core/datafile/DataFileVersion.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/settings/Settings.h"
#include "platform/db/Database.h"
#include "platform/errors/AppError.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <memory>

namespace {

constexpr int ArchiveHelpContext = 261;
// List items show an indented short name, so the full path is kept under this role and read back
// from there.
constexpr int PathRole = Qt::UserRole;

// The same file or folder, however it is written: links and "." or ".." steps resolved. A name that
// does not exist yet is compared by its cleaned absolute path.
bool sameLocation(const QString& a, const QString& b) {
    // canonicalFilePath is empty for a path that does not exist, so this comparison counts only
    // when both sides exist.
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// Gives the form m_dirPath is kept in: absolute, cleaned and ending with the separator, so
// "/data/x/../arc" becomes "/data/arc/".
QString folderOf(const QString& path) {
    return files::withSeparator(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

// The nearest folder at or above path that exists.
QString existingFolderAbove(const QString& path) {
    // With "/mnt/old/2020" where only "/mnt" exists, two steps up give "/mnt/".
    QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    return files::withSeparator(folder);
}

// The root of the volume that holds a folder (the folder's "drive").
QString driveOf(const QString& folder) {
    // The folder itself may be missing, so the volume is looked up from its nearest existing
    // parent. If nothing is mounted at "/media/usb" and "/media" lies on the root volume,
    // "/media/usb/arc" yields "/".
    return files::withSeparator(QStorageInfo(existingFolderAbove(folder)).rootPath());
}

QStringList driveRoots() {
    QStringList roots{QDir::rootPath()};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = files::withSeparator(volume.rootPath());
        // The system root is already in the list and normally turns up again among the mounted
        // volumes; the contains test keeps it from showing twice.
        if (volume.isValid() && QFileInfo(root).isDir() && !roots.contains(root))
            roots << root;
    }
    roots.sort();
    return roots;
}

} // namespace

FrmArchive::FrmArchive(QWidget* parent) : QDialog(parent) {
    // The controls must exist first, because Form_Load relabels and fills them.
    buildControls();
    Form_Load();
}

void FrmArchive::buildControls() {
    setObjectName(QStringLiteral("FrmArchive"));
    setWindowTitle(QStringLiteral("Archive Database"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    core::setWindowHelp(this, ArchiveHelpContext);

    File1 = new QListWidget(this);
    File1->setObjectName(QStringLiteral("File1"));
    File1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    File1->setMinimumSize(180, 190);
    lblFile = new QLabel(QStringLiteral("&File to archive:"), this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFile->setBuddy(File1);

    Dir1 = new QListWidget(this);
    Dir1->setObjectName(QStringLiteral("Dir1"));
    Dir1->setMinimumSize(300, 140);
    lblArchive = new QLabel(QStringLiteral("&Archive to"), this);
    lblArchive->setObjectName(QStringLiteral("lblArchive"));
    lblArchive->setBuddy(Dir1);

    Drive1 = new QComboBox(this);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    Drive1->addItems(driveRoots());
    Label1 = new QLabel(QStringLiteral("Dri&ve:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setBuddy(Drive1);

    ChkOverwrite = new QCheckBox(QStringLiteral("&Overwrite existing files"), this);
    ChkOverwrite->setObjectName(QStringLiteral("ChkOverwrite"));

    // No default button: Enter does not start a copy.
    CmdOk = new QPushButton(QStringLiteral("OK"), this);
    CmdOk->setObjectName(QStringLiteral("CmdOk"));
    CmdOk->setAutoDefault(false);
    CmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CmdCancel->setObjectName(QStringLiteral("CmdCancel"));
    CmdCancel->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblFile, 0, 0);
    grid->addWidget(File1, 1, 0, 5, 1);
    grid->addWidget(lblArchive, 0, 1, 1, 2);
    grid->addWidget(Dir1, 1, 1, 1, 2);
    grid->addWidget(Label1, 2, 1);
    grid->addWidget(Drive1, 3, 1);
    grid->addWidget(CmdOk, 3, 2);
    grid->addWidget(ChkOverwrite, 4, 1);
    grid->addWidget(CmdCancel, 4, 2);
    // The file list spans rows 1 to 5. The empty row 5 takes the spare height, so the controls on
    // the right stay together.
    grid->setRowStretch(5, 1);
    setTabOrder(File1, Dir1);
    setTabOrder(Dir1, Drive1);
    setTabOrder(Drive1, ChkOverwrite);
    setTabOrder(ChkOverwrite, CmdOk);
    setTabOrder(CmdOk, CmdCancel);

    // Signals are connected only after Drive1 has been filled. Adding the first entries changes
    // its current index, which would otherwise run Drive1_Change during construction.
    connect(CmdOk, &QPushButton::clicked, this, &FrmArchive::cmdOK_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &FrmArchive::cmdCancel_Click);
    connect(File1, &QListWidget::itemDoubleClicked, this, &FrmArchive::File1_DblClick);
    connect(Drive1, &QComboBox::currentIndexChanged, this, &FrmArchive::Drive1_Change);
    connect(Dir1, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        try {
            // The path is copied out of the item before the call, since setDirPath rebuilds the
            // list and thereby deletes the item. The catch is needed because an exception must not
            // escape into Qt's event handling.
            setDirPath(item->data(PathRole).toString());
        } catch (...) {
            // A folder that went away meanwhile: the list stays where it is.
        }
    });
}

bool FrmArchive::restoring() const {
    // Read afresh on each call, as CopyDataFiles also does, so g_Mode must not change while the
    // window is open.
    return g_Mode == Mode::Restore;
}

void FrmArchive::Form_Load() {
    ui::HourglassGuard hourglass;
    adjustSize();
    setFixedSize(sizeHint());
    ui::centreOnScreen(this);
    if (restoring()) {
        setWindowTitle(QStringLiteral("Restore Database"));
        lblFile->setText(QStringLiteral("&File to restore"));
        lblArchive->setText(QStringLiteral("Restore from"));
    } else {
        setFilePath(g_DataFolder);
    }
    const QString archive = text::general(g_ArchivePath);
    if (!archive.isEmpty()) {
        // Until the archive folder is reached the folder list shows what exists of its path.
        m_dirPath = existingFolderAbove(archive);
        // Called directly rather than through setDirPath, so that when restoring the file list is
        // not filled from a mere parent of the archive folder.
        fillDirList();
        // Drive first, then folder. Abort at either prompt leaves the rest of loading undone;
        // Ignore after a drive failure still tries the folder.
        if (!driveStep(core::place::FrmArchive_Form_Load, [&] { showDrive(archive); }) ||
            !driveStep(core::place::FrmArchive_Form_Load, [&] { setDirPath(archive); }))
            return;
    }
    // Has to come last: when restoring, setDirPath refills the file list, and that would drop a
    // selection made earlier.
    SelectCurrentDataFile();
}

bool FrmArchive::driveStep(int place, const std::function<void()>& step) {
    for (;;) {
        try {
            step();
            return true;
        } catch (...) {
            // 3 (Abort) gives false, 4 (Retry) runs the whole step again, and anything else, such
            // as 5 (Ignore), gives true although the step failed. A step must therefore be
            // repeatable, and true does not mean it succeeded.
            switch (admin::ArchiveDriveErrorPrompt(place, core::currentError())) {
            case 3:
                return false;
            case 4:
                continue;
            default:
                return true;
            }
        }
    }
}

void FrmArchive::showDrive(const QString& folder) {
    const QString drive = driveOf(folder);
    // Without the blocker, selecting the drive here would run Drive1_Change and move the folder
    // list to the drive's root.
    const QSignalBlocker quiet(Drive1);
    if (Drive1->findText(drive) < 0)
        Drive1->addItem(drive);
    // The drive is selected before it is tested, so the box already names it when the error prompt
    // appears.
    Drive1->setCurrentText(drive);
    if (!QStorageInfo(drive).isReady())
        throw err::AppError(err::DeviceUnavailable);
}

void FrmArchive::setFilePath(const QString& folder) {
    m_filePath = files::withSeparator(folder);
    // Clearing also drops the selection. A folder that cannot be read simply gives an empty list.
    File1->clear();
    File1->addItems(QDir(m_filePath).entryList({QStringLiteral("*.zdb")}, QDir::Files, QDir::Name));
}

void FrmArchive::setDirPath(const QString& folder) {
    // Checked before anything is changed, so after a throw m_dirPath and both lists are as they
    // were.
    if (!QFileInfo(folder).isDir())
        throw err::AppError(err::PathNotFound,
                            QStringLiteral("%1 (%2)").arg(err::description(err::PathNotFound), folder));
    // Must be set before the two calls below, which both read m_dirPath.
    m_dirPath = folderOf(folder);
    fillDirList();
    dir1_change();
}

// The folder's parents from the root down, the folder itself (current), then its sub-folders.
void FrmArchive::fillDirList() {
    const QSignalBlocker quiet(Dir1);
    Dir1->clear();
    QStringList chain;
    // cleanPath removes the closing separator; with it, fileName would be empty and absolutePath
    // would return the same folder. The root test follows the prepend, so the root is included:
    // "/data/arc/" gives "/", "/data", "/data/arc".
    for (QString folder = QDir::cleanPath(m_dirPath);; folder = QFileInfo(folder).absolutePath()) {
        chain.prepend(folder);
        if (QDir(folder).isRoot())
            break;
    }
    const auto add = [this](const QString& path, int depth) {
        const QString name = QDir(path).isRoot() ? path : QFileInfo(path).fileName();
        // Passing Dir1 as parent appends the item and makes the list its owner. Each level indents
        // by two spaces, so depth 2 gets four.
        auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + name, Dir1);
        item->setData(PathRole, path);
        return item;
    };
    int depth = 0;
    // Every pass moves the current item on, so it ends on the folder itself. For "/data/arc" the
    // chain takes depths 0 to 2, leaving depth at 3 for the sub-folders.
    for (const QString& folder : chain)
        Dir1->setCurrentItem(add(folder, depth++));
    const QDir current(m_dirPath);
    for (const QString& sub :
         current.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        add(current.filePath(sub), depth);
}

void FrmArchive::Drive1_Change() {
    // The result is not used: after Abort or Ignore the folder list just stays where it was. Retry
    // reads the drive box again.
    driveStep(core::place::FrmArchive_Drive1_Change, [this] {
        const QString drive = Drive1->currentText();
        if (!QStorageInfo(drive).isReady())
            throw err::AppError(err::DeviceUnavailable);
        setDirPath(drive);
    });
}

void FrmArchive::dir1_change() {
    try {
        // Only when restoring is the chosen folder the source of the files; when archiving, the
        // file list must keep showing the data folder.
        if (restoring())
            setFilePath(m_dirPath);
    } catch (...) {
        // The file list keeps its folder.
    }
}

void FrmArchive::SelectCurrentDataFile() {
    core::runSteps(core::place::SelectCurrentDataFile, [this](core::Steps& step) {
        step([this] {
            // The open data file, or its archived namesake: the same name, not a name inside it.
            const QString name = QFileInfo(g_DatabasePath).fileName();
            for (int i = 0; i < File1->count(); ++i)
                File1->item(i)->setSelected(!name.isEmpty() && File1->item(i)->text() == name);
        });
    });
}

void FrmArchive::cmdOK_Click() {
    // Starts as true, so if CopyDataFiles fails before returning a value, the window still closes.
    bool copyEnded = true;
    core::runSteps(core::place::FrmArchive_cmdOK_Click,
                   [&](core::Steps& step) { step([&] { copyEnded = CopyDataFiles(); }); });
    if (copyEnded)
        accept();
}

void FrmArchive::File1_DblClick() {
    // Takes the same path as OK, so it copies whatever is selected in the list.
    cmdOK_Click();
}

void FrmArchive::cmdCancel_Click() {
    reject();
}

bool FrmArchive::CopyDataFiles() {
    const bool archiving = g_Mode == Mode::Archive;
    const QString action = archiving ? QStringLiteral("Archive") : QStringLiteral("Restore");
    // Gives "archived" or "restored" for the messages.
    const QString done = text::lcase(action) + QLatin1Char('d');
    // File names are appended directly to both folders, so each must end with the separator.
    // g_DataFolder is used as it stands and must already have it.
    const QString destination = archiving ? files::withSeparator(m_dirPath) : g_DataFolder;
    const QString source = archiving ? g_DataFolder : files::withSeparator(m_dirPath);

    if (sameLocation(source, destination)) {
        ui::beep();
        ui::msgBox(QStringLiteral("Cannot ") + text::lcase(action) + QStringLiteral(" to same location"),
                   ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Error"));
        return false;
    }

    int copied = 0;
    bool cancelled = false;
    bool openFileReplaced = false;
    const core::Outcome outcome = core::runSteps(core::place::CopyDataFiles, [&](core::Steps& step) {
        // Work files that an interrupted copy left in the destination go first.
        step([&] { files::removeWorkFiles(destination); });
        for (int i = 0; i < File1->count(); ++i) {
            if (!File1->item(i)->isSelected())
                continue;
            const QString name = File1->item(i)->text();
            const QString target = destination + name;
            // The question comes only for an existing target with the box unticked. No skips this
            // one file and the loop goes on.
            if (QFileInfo(target).isFile() && !ChkOverwrite->isChecked()) {
                ui::beep();
                const ui::Result answer =
                    ui::msgBox(QStringLiteral("File ") + target +
                                   QStringLiteral(" exists. Do you want to overwrite this file?"),
                               ui::Buttons::YesNoCancel, ui::Icon::Question, action);
                if (answer == ui::Result::Cancel) {
                    ui::msgBox(QStringLiteral("Operation cancelled.  Data not ") + done + QLatin1Char('.'),
                               ui::Buttons::OK, ui::Icon::Exclamation, action);
                    cancelled = true;
                    // Leaves only the lambda. Files copied before the Cancel stay in the
                    // destination.
                    return;
                }
                if (answer == ui::Result::No)
                    continue;
            }
            // Made after the question and released at the end of each pass, so it covers the
            // copying of one file and not the prompt.
            ui::HourglassGuard hourglass;
            // The compacted copy is checked and renamed over the target: a failure leaves the target
            // as it was. A target that another copy of the program uses is not replaced.
            const bool replaced = sameLocation(target, g_DatabasePath);
            // The texts are chosen before copying starts, so they describe the target as it was:
            // with no file there beforehand, a failure reports "No file was made."
            const core::DiskStake copying{target,
                                          archiving ? QStringLiteral("written") : QStringLiteral("restored"),
                                          !QFileInfo(target).isFile() ? QStringLiteral("No file was made.")
                                          : replaced ? QStringLiteral("The data file was left as it was.")
                                                     : QStringLiteral("The file there was left as it was.")};
            // Declared outside the steps so that it lives through the compaction. If creating it
            // fails, the || skips the compaction and the file is not counted.
            std::unique_ptr<core::DataFileReplacement> replacing;
            if (!step(copying, [&] { replacing = std::make_unique<core::DataFileReplacement>(target); }) ||
                !step(copying, [&] { db::compactDatabase(source + name, target); }))
                continue;
            ++copied;
            if (replaced)
                openFileReplaced = true;
        }
    });
    // The data file in use came back from the archive: its layout is checked and its limits read anew.
    if (openFileReplaced) {
        core::CheckDataFileVersion();
        core::LoadLimitValues();
    }
    // Tested only after the reload above, because the open data file may have been replaced before
    // the user cancelled at a later one.
    if (cancelled)
        return false;
    // An aborted run closes the window without the summary and without remembering the archive
    // folder.
    if (outcome.aborted)
        return true;

    ui::beep();
    // Zero is reached when nothing was selected, when every overwrite question was answered No, or
    // when the copies failed.
    if (copied == 0)
        ui::msgBox(QStringLiteral("Warning - No files ") + done + QLatin1Char('.'), ui::Buttons::OK,
                   ui::Icon::Exclamation, QStringLiteral("Error"));
    else
        ui::msgBox(text::general(double(copied)) + QStringLiteral(" file ") + done +
                       QStringLiteral(" successfully."),
                   ui::Buttons::OK, ui::Icon::Information, action);
    // Only archiving changes the remembered folder, and it does so even when no file was copied;
    // restoring from elsewhere leaves it alone.
    if (archiving) {
        g_ArchivePath = destination;
        core::WriteSetting(QStringLiteral("Archive"), destination);
    }
    return true;
}

namespace admin {

int ArchiveDriveErrorPrompt(int place, const err::AppError& error) {
    // Form_Load holds an hourglass while its steps run, so it is switched off before the user has
    // to answer.
    ui::setHourglass(false);
    QString text;
    if (error.number() == err::DeviceUnavailable) {
        // Decided by the first letter of the remembered path, in either case: "A:\Backup" gives
        // "a" and so the message about the disk.
        const QString first = text::lcase(text::general(g_ArchivePath).left(1));
        text = first == QLatin1String("a") || first == QLatin1String("b")
                   ? QStringLiteral(
                         "The default archive drive is not ready.  Ensure there is a disk in the drive")
                   : QStringLiteral("The default archive drive is not available.");
    } else if (error.number() == err::PathNotFound) {
        text = QStringLiteral("The default archive path is not currently available.");
    } else {
        return int(core::HandleError(place, error));
    }
    // The result is returned as a plain number that driveStep compares with 3 and 4, so the values
    // of ui::Result must match those cases.
    return int(
        ui::msgBox(text, ui::Buttons::AbortRetryIgnore, ui::Icon::Exclamation, QStringLiteral("Error ")));
}

} // namespace admin
