/*
 * Base for fixed-size preview dialogs: a derived class gets its window frame, help topic, coloured
 * labels and the OK and Cancel pair from here, and PreviewAccepted runs the finished dialog and
 * reduces its result to yes or no.
 */
#include "core/windows/PreviewDialog.h"

#include "core/procedures/Procedures.h"
#include "platform/ui/Ui.h"

#include <QLabel>
#include <QPushButton>

namespace core {

PreviewDialog::PreviewDialog(const QString& name, const QString& title, int helpContext, QWidget* parent)
    : QDialog(parent) {
    setObjectName(name);
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setWindowHelp(this, helpContext);
}

void PreviewDialog::colourLabel(QLabel* label, const QColor& background, const QColor& text) {
    // An invalid colour means there is nothing to mark, so the label keeps the look it had.
    if (!background.isValid())
        return;
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

// Both buttons are children of the dialog, which deletes them; the caller gets them in the order
// OK, Cancel and has to place them, as no layout is set here.
std::pair<QPushButton*, QPushButton*> PreviewDialog::makeOkCancel(const char* okName,
                                                                  const char* cancelName) {
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::fromLatin1(okName));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::fromLatin1(cancelName));
    cancel->setAutoDefault(false);
    setTabOrder(ok, cancel);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return {ok, cancel};
}

bool PreviewAccepted(QDialog* preview) {
    return ui::showModal(preview) == QDialog::Accepted;
}

} // namespace core
