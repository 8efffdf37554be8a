#include "core/datafile/DataFileDamage.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "platform/ui/Ui.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QList>
#include <QPointer>

#include <sys/stat.h>
#include <utility>
#include <vector>

namespace core {

namespace {

// A file as the file system knows it: another file put in its place (a rename over it) is another file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

QString g_damagedPath;
std::optional<FileIdentity> g_damagedFile;

struct Watcher {
    QPointer<QObject> context;
    std::function<void()> changed;
};
std::vector<Watcher>& watchers() {
    static std::vector<Watcher> all;
    return all;
}

void tellWatchers() {
    // A copy: a watcher may add another while it is told.
    const std::vector<Watcher> now = watchers();
    for (const Watcher& w : now) {
        if (w.context)
            w.changed();
    }
    std::erase_if(watchers(), [](const Watcher& w) { return !w.context; });
}

int g_openWindows = 0;
bool g_closing = false;

// The windows over the main window close as the window system's close box would close them, but
// without their own questions and saves: what they hold cannot be stored in a damaged file.
void closeOpenWindows() {
    g_closing = true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(w) && w->isVisible() && !w->inherits("QMessageBox"))
            w->hide();
    }
}

const QString RepairAdvice = QStringLiteral(
    "Choose File > Repair to rebuild it from what can still be read; the damaged file is kept beside it. "
    "Until then the program offers only File > Repair, Restore, Select, New and Archive.");

// The paragraphs of a message about a failed check that say what became of the work (the baseline
// kept, say), without the check's own report and the way out, which the words give.
QString othersThanTheCheck(const QString& text) {
    QString kept;
    for (const QString& paragraph : text.split(QStringLiteral("\n\n"))) {
        if (!paragraph.contains(QStringLiteral("failed its check:")) &&
            !paragraph.contains(QStringLiteral("***")) &&
            !paragraph.contains(QStringLiteral("File > Repair")) && !paragraph.trimmed().isEmpty())
            kept += QStringLiteral("\n\n") + paragraph;
    }
    return kept;
}

} // namespace

QString damagedDataFileText(const QString& path, const QString& detail) {
    const QString found = detail.isEmpty() ? QString() : QStringLiteral(": ") + detail;
    return QStringLiteral("The data file '%1' is damaged%2, so it cannot be used as it is.\n\n%3")
        .arg(path, found, RepairAdvice);
}

bool dataFileKnownDamaged() {
    if (g_damagedPath.isEmpty() || g_damagedPath != g_DatabasePath)
        return false;
    const std::optional<FileIdentity> now = identityOf(g_DatabasePath);
    return now && now == g_damagedFile;
}

void markDataFileDamaged() {
    const bool known = dataFileKnownDamaged();
    g_damagedPath = g_DatabasePath;
    g_damagedFile = identityOf(g_DatabasePath);
    if (!known)
        tellWatchers();
}

void forgetDataFileDamage() {
    const bool known = dataFileKnownDamaged();
    g_damagedPath.clear();
    g_damagedFile.reset();
    if (known)
        tellWatchers();
}

void onDataFileDamageChanged(QObject* context, std::function<void()> changed) {
    watchers().push_back({context, std::move(changed)});
}

std::optional<err::AppError> dataFileDamageOf(int place, const err::AppError& error) {
    // Repair meets the damage it mends, and Restore reads the archived copy, not the data file.
    if (g_DatabasePath.isEmpty() || place == place::FrmMain_MnuFileRepair_Click ||
        (place == place::CopyDataFiles && g_Mode == Mode::Restore))
        return std::nullopt;
    const QString text = error.description();
    const bool notADatabase =
        error.number() == err::UnrecognisedFormat && text == err::description(err::UnrecognisedFormat);
    if (error.number() != err::DamagedFile && !notADatabase)
        return std::nullopt;
    // The program's own messages name their file in quotes; the engine's words name none, and are
    // about the file the program works on: the data file.
    const bool namesAFile = text.contains(QLatin1Char('\''));
    if (namesAFile && !text.contains(QLatin1Char('\'') + g_DatabasePath + QLatin1Char('\'')))
        return std::nullopt;
    QString words;
    if (notADatabase)
        words = damagedDataFileText(g_DatabasePath,
                                    QStringLiteral("its first page no longer reads as a database"));
    else if (!namesAFile)
        words = damagedDataFileText(
            g_DatabasePath,
            QStringLiteral("a part of it cannot be read (in the data file engine's words: %1)")
                .arg(text.trimmed()));
    else if (text.contains(QStringLiteral("failed its check")) ||
             text.contains(QStringLiteral("*** in database")))
        words = damagedDataFileText(g_DatabasePath,
                                    QStringLiteral("the data file engine's check of its pages found pages "
                                                   "that cannot be read whole")) +
                othersThanTheCheck(text);
    else
        words = text.contains(QStringLiteral("File > Repair")) ? text
                                                               : text + QStringLiteral("\n\n") + RepairAdvice;
    return err::AppError(err::DamagedFile, words).setSystemError(error.systemError());
}

bool promptDataFileDamage(int place, const err::AppError& error) {
    if (closingAfterDamage())
        return true;
    const std::optional<err::AppError> damage = dataFileDamageOf(place, error);
    if (!damage)
        return false;
    ui::setHourglass(false);
    ui::beep();
    QString text = damage->description();
    if (g_openWindows > 0)
        text +=
            QStringLiteral("\n\nThe windows open over the main window are closed; what they held that was "
                           "not saved yet is not stored.");
    ui::msgBox(text, ui::Buttons::OK, ui::Icon::Critical,
               QStringLiteral("Error %1/%2").arg(damage->number()).arg(place));
    markDataFileDamaged();
    if (g_openWindows > 0)
        closeOpenWindows();
    return true;
}

OpenWindowScope::OpenWindowScope() {
    static const bool gated = [] {
        // A window that the closing windows would open still is not shown.
        ui::setModalGate([](QDialog*) { return !closingAfterDamage(); });
        return true;
    }();
    Q_UNUSED(gated);
    ++g_openWindows;
}

OpenWindowScope::~OpenWindowScope() {
    if (--g_openWindows == 0)
        g_closing = false;
}

bool closingAfterDamage() {
    return g_closing && g_openWindows > 0;
}

} // namespace core
