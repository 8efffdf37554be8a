#include "platform/ui/HelpViewer.h"

#include "platform/ui/Seam.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace ui {
namespace {

constexpr int ContentsContextId = 100;

QPointer<HelpViewer> g_viewer;

// A window that is modal blocks every window outside its own family, so the help window joins the
// family of the window that asked (or of the modal window on top) to stay usable.
QWidget* ownerFor(QWidget* parent) {
    if (parent)
        return parent->window();
    return QApplication::activeModalWidget();
}

// The program's main window, for a help window whose owner had no parent.
QWidget* mainWindow(const QWidget* except) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != except && w->isVisible() && w->inherits("QMainWindow"))
            return w;
    }
    return nullptr;
}

} // namespace

HelpViewer::HelpViewer(QWidget* parent)
    : QDialog(parent), txtTopic(new QTextBrowser(this)), cmdBack(new QPushButton(tr("&Back"), this)),
      cmdForward(new QPushButton(tr("&Forward"), this)), cmdContents(new QPushButton(tr("&Contents"), this)),
      cmdClose(new QPushButton(tr("Close"), this)) {
    setObjectName(QStringLiteral("HelpViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    txtTopic->setObjectName(QStringLiteral("txtTopic"));
    txtTopic->setOpenExternalLinks(true);
    cmdBack->setObjectName(QStringLiteral("cmdBack"));
    cmdForward->setObjectName(QStringLiteral("cmdForward"));
    cmdContents->setObjectName(QStringLiteral("cmdContents"));
    cmdClose->setObjectName(QStringLiteral("cmdClose"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdBack);
    buttons->addWidget(cmdForward);
    buttons->addWidget(cmdContents);
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(txtTopic);
    resize(640, 520);

    cmdBack->setEnabled(false);
    cmdForward->setEnabled(false);
    connect(txtTopic, &QTextBrowser::backwardAvailable, cmdBack, &QPushButton::setEnabled);
    connect(txtTopic, &QTextBrowser::forwardAvailable, cmdForward, &QPushButton::setEnabled);
    connect(txtTopic, &QTextBrowser::sourceChanged, this, &HelpViewer::updateTitle);
    connect(cmdBack, &QPushButton::clicked, txtTopic, &QTextBrowser::backward);
    connect(cmdForward, &QPushButton::clicked, txtTopic, &QTextBrowser::forward);
    connect(cmdContents, &QPushButton::clicked, this, [this] {
        const QString file = detail::helpContextTopic(ContentsContextId);
        if (!file.isEmpty())
            setTopic(file);
    });
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::close);
}

void HelpViewer::setTopic(const QString& file) {
    txtTopic->setSource(QUrl::fromLocalFile(file));
}

void HelpViewer::updateTitle() {
    const QString topicTitle = txtTopic->documentTitle();
    setWindowTitle(topicTitle.isEmpty() ? tr("Help") : tr("Help - %1").arg(topicTitle));
}

void HelpViewer::joinFamilyOf(QWidget* owner) {
    if (parentWidget() == owner)
        return;
    const bool wasVisible = isVisible();
    const QRect place = geometry();
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    setParent(owner, windowFlags());
    if (owner)
        owner->installEventFilter(this);
    if (wasVisible) {
        setGeometry(place);
        show();
    }
}

// A window opened modally while the help is open would block it: the help window moves into that
// window's family and stays usable.
bool HelpViewer::event(QEvent* e) {
    if (e->type() == QEvent::WindowBlocked) {
        QTimer::singleShot(0, this, [this] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this)
                joinFamilyOf(modal);
        });
    }
    return QDialog::event(e);
}

// When its owner closes, the help window goes back to the window under it instead of closing too;
// with no window left under it, it closes.
bool HelpViewer::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Hide && watched == parentWidget() && isVisible()) {
        auto* owner = static_cast<QWidget*>(watched);
        QWidget* next = QApplication::activeModalWidget();
        if (!next || next == owner || next == this)
            next = owner->parentWidget() ? owner->parentWidget()->window() : mainWindow(owner);
        // The main window closing closes the help too, so the program can end.
        if (next)
            joinFamilyOf(next);
        else
            close();
    }
    return QDialog::eventFilter(watched, e);
}

void HelpViewer::showTopic(QWidget* parent, const QString& file) {
    QWidget* owner = ownerFor(parent);
    if (!g_viewer) {
        g_viewer = new HelpViewer(nullptr);
        g_viewer->joinFamilyOf(owner);
        centreOnScreen(g_viewer);
    } else {
        g_viewer->joinFamilyOf(owner);
    }
    g_viewer->setTopic(file);
    g_viewer->show();
    g_viewer->raise();
    g_viewer->activateWindow();
}

} // namespace ui
