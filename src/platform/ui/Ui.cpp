#include "platform/ui/Seam.h"

#include "platform/files/Files.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <algorithm>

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
    if (save)
        dialog.setDefaultSuffix(box.defaultSuffix);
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

QString getSaveAsFileName(QWidget* parent, const QString& folder, const QString& filter,
                          const QString& suffix) {
    FileBox box;
    box.title = QStringLiteral("Save As");
    box.folder = folder;
    box.filter = filter;
    box.defaultSuffix = suffix;
    box.mustExist = false;
    box.confirmOverwrite = true;
    return getSaveFileName(parent, box);
}

bool printerSetup(QWidget* parent, QPrinter& printer) {
    if (g_seam)
        return g_seam->printerSetup();
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QObject::tr("Print Setup"));
    dialog.setOptions({});
    // Setting up prints nothing: the dialog's "Print" button only confirms the choice.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(QObject::tr("OK"));
    }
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

// The desktop's opener is started on the file and given a moment to tell whether it found a program
// for it: QDesktopServices reports only that the opener started, and xdg-open ends with 3 or 4 when
// no program could open the file. An opener that is still at work after the moment waits for the
// viewer it started to close; the file is open, and the opener is left to end on its own.
bool openWithViewer(const QString& path) {
    if (g_seam)
        return g_seam->openWithViewer(path);
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    constexpr int AnswerMs = 3000;
    // Owned by the application, so that an opener still running when the program ends is let go then.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({QFileInfo(path).absoluteFilePath()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    QElapsedTimer waited;
    waited.start();
    while (process->state() != QProcess::NotRunning && !process->waitForFinished(25)) {
        if (process->state() == QProcess::Running && waited.elapsed() >= AnswerMs) {
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // error() keeps the time-outs of the waits: only a start that failed counts.
    const bool opened = process->error() != QProcess::FailedToStart &&
                        process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return opened;
}

namespace {
std::function<bool(QDialog*)> g_modalGate;
} // namespace

void setModalGate(std::function<bool(QDialog*)> gate) {
    g_modalGate = std::move(gate);
}

int showModal(QDialog* window) {
    if (g_modalGate && !g_modalGate(window))
        return QDialog::Rejected;
    fitWindowToFont(window);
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

namespace {

constexpr double DesignFontPixels = 12.0;
const char* const FittedToFont = "lumenoFittedToFont";

bool isPlainContainer(const QWidget* w) {
    const QMetaObject* kind = w->metaObject();
    return kind == &QWidget::staticMetaObject || kind == &QFrame::staticMetaObject ||
           kind == &QGroupBox::staticMetaObject;
}

// The children a window places itself: those of the window and of its plain frames, never the inner
// parts of a compound control nor what a layout places.
QList<QWidget*> placedChildren(QWidget* parent) {
    QList<QWidget*> out;
    const QLayout* layout = parent->layout();
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow())
            continue;
        if (!layout || layout->indexOf(w) < 0)
            out << w;
        if (isPlainContainer(w))
            out << placedChildren(w);
    }
    return out;
}

// A caption as drawn: "&&" is one '&', a single '&' marks the access letter.
QString drawnText(const QString& caption) {
    QString out;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        out += caption[i];
    }
    return out;
}

int widestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The width the control needs to show its whole text at its font; 0 for a control without one.
int textWidth(const QWidget* w) {
    const QStyle* style = w->style();
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText)
            return 0;
        const int frame = label->frameWidth();
        const int indent = label->indent() >= 0 ? label->indent()
                           : frame > 0          ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                                                : 0;
        return widestLine(label->fontMetrics(), drawnText(label->text())) + 2 * label->margin() + 2 * frame +
               indent;
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
        return w->sizeHint().width();
    if (auto* button = qobject_cast<const QPushButton*>(w)) {
        if (button->text().isEmpty())
            return 0;
        return button->fontMetrics().horizontalAdvance(drawnText(button->text())) +
               style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) +
               (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
    }
    return 0;
}

} // namespace

double fontScale() {
    if (!haveGui())
        return 1.0;
    return std::max(1.0, QFontInfo(QApplication::font()).pixelSize() / DesignFontPixels);
}

int scaled(int designPixels) {
    return qRound(designPixels * fontScale());
}

void fitWindowToFont(QWidget* window) {
    if (window->property(FittedToFont).toBool())
        return;
    window->setProperty(FittedToFont, true);
    const QList<QWidget*> placed = placedChildren(window);
    const double k = fontScale();
    if (k > 1.0) {
        for (QWidget* w : placed) {
            const QRect g = w->geometry();
            w->setGeometry(qRound(g.x() * k), qRound(g.y() * k), qRound(g.width() * k),
                           qRound(g.height() * k));
        }
        const QSize size(qRound(window->width() * k), qRound(window->height() * k));
        if (window->minimumSize() == window->maximumSize()) {
            window->setFixedSize(size);
        } else {
            window->setMinimumSize(qRound(window->minimumWidth() * k), qRound(window->minimumHeight() * k));
            window->resize(size);
        }
        centreOnScreen(window);
    }
    // A text the font draws wider than its place widens its control; a right-aligned label keeps its
    // right edge beside what it labels, every other control its left edge.
    for (QWidget* w : placed) {
        const int needed = textWidth(w);
        if (needed <= w->width())
            continue;
        QRect g = w->geometry();
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->alignment().testFlag(Qt::AlignRight))
            g.setLeft(g.right() + 1 - needed);
        else
            g.setWidth(needed);
        w->setGeometry(g);
    }
}

} // namespace ui
