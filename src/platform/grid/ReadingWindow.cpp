#include "platform/grid/ReadingWindow.h"

#include "platform/ui/Ui.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace grid {

ReadingWindow::ReadingWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmReading"));
    // Named for what it does, not after the window it stands over.
    setWindowTitle(QStringLiteral("Reading Rows"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    lblInfo = new QLabel(QStringLiteral("Reading the rows..."), this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setMinimumWidth(320);
    // The number of rows is known only at the end: the bar shows that the reading goes on.
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("barReading"));
    bar->setRange(0, 0);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setCursor(Qt::ArrowCursor);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInfo);
    layout->addWidget(bar);
    layout->addWidget(cmdCancel, 0, Qt::AlignHCenter);
    setCursor(Qt::WaitCursor);
    connect(cmdCancel, &QPushButton::clicked, this, &ReadingWindow::reject);
    adjustSize();
    ui::centreOnScreen(this);
}

void ReadingWindow::reject() {
    m_cancelled = true;
    lblInfo->setText(QStringLiteral("Stopping..."));
}

void ReadingWindow::closeEvent(QCloseEvent* event) {
    reject();
    event->ignore();
}

} // namespace grid
