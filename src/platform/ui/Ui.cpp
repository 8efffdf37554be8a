#include "platform/ui/Seam.h"

#include "platform/files/Files.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QUrl>

namespace ui {
namespace {

detail::Seam* g_seam = nullptr;

// Code that runs in a program without windows (a tool, a console test) must not touch the pointer
// or the speaker.
bool haveGui() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QString runFileDialog(QWidget* parent, const FileBox& box, bool save) {
    QFileDialog dialog(parent, box.title, box.folder, box.filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save || !box.mustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save && !box.confirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!box.fileName.isEmpty())
        dialog.selectFile(box.fileName);
    const AskingPointer arrow;
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace

namespace detail {

void installSeam(Seam* seam) {
    g_seam = seam;
}

Seam* seam() {
    return g_seam;
}

} // namespace detail

QString getOpenFileName(QWidget* parent, const FileBox& box) {
    if (g_seam)
        return g_seam->fileBox(box, false);
    return runFileDialog(parent, box, false);
}

QString getSaveFileName(QWidget* parent, const FileBox& box) {
    if (g_seam)
        return g_seam->fileBox(box, true);
    return runFileDialog(parent, box, true);
}

QString getFolder(QWidget* parent, const QString& title, const QString& folder) {
    if (g_seam)
        return g_seam->folderBox(title, folder);
    const AskingPointer arrow;
    return QFileDialog::getExistingDirectory(parent, title, folder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

bool printerSetup(QWidget* parent, QPrinter& printer) {
    if (g_seam)
        return g_seam->printerSetup();
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QObject::tr("Print Setup"));
    dialog.setOptions({});
    const AskingPointer arrow;
    return dialog.exec() == QDialog::Accepted;
}

// The hourglass is a state, not a stack: however often it was set, setHourglass(false) brings back
// the normal pointer, as the error prompt and every exit path of long work rely on.
void setHourglass(bool on) {
    if (!haveGui())
        return;
    if (on) {
        if (!hourglass())
            QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

AskingPointer::AskingPointer() {
    if (hourglass()) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        m_pushed = true;
    }
}

AskingPointer::~AskingPointer() {
    // The box's own handlers may have ended the long work (setHourglass(false) clears every pointer).
    if (m_pushed && QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

bool hourglass() {
    if (!haveGui())
        return false;
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

void tellFileNotices() {
    for (const QString& notice : files::takeNotices())
        msgBox(notice, Buttons::OK, Icon::Exclamation);
}

void beep() {
    if (g_seam)
        g_seam->beep();
    else if (haveGui())
        QApplication::beep();
}

void doEvents() {
    QCoreApplication::processEvents();
}

bool startProgram(const QString& program, const QStringList& args) {
    if (g_seam)
        return g_seam->startProgram(program, args);
    return QProcess::startDetached(program, args);
}

bool openWithViewer(const QString& path) {
    if (g_seam)
        return g_seam->openWithViewer(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

int showModal(QDialog* window) {
    if (g_seam)
        return g_seam->showModal(window);
    return window->exec();
}

// Centred on the whole screen: left edge half the screen width less half the window width, and the
// same for the top edge.
void centreOnScreen(QWidget* window) {
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    window->move(area.left() + (area.width() - window->width()) / 2,
                 area.top() + (area.height() - window->height()) / 2);
}

} // namespace ui
