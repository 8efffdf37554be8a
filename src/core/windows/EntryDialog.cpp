#include "core/windows/EntryDialog.h"

#include "core/procedures/Procedures.h"
#include "platform/ui/Ui.h"

#include <QLabel>
#include <QPushButton>

namespace core {

EntryDialog::EntryDialog(const QString& name, const QString& title, int helpContext, QWidget* parent)
    : QDialog(parent) {
    setObjectName(name);
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setWindowHelp(this, helpContext);
}

void EntryDialog::colourLabel(QLabel* label, const QColor& background, const QColor& text) {
    if (!background.isValid())
        return;
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

std::pair<QPushButton*, QPushButton*> EntryDialog::makeOkCancel(const char* okName, const char* cancelName,
                                                                std::function<void()> ok) {
    auto* okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QString::fromLatin1(okName));
    okButton->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::fromLatin1(cancelName));
    cancel->setAutoDefault(false);
    setTabOrder(okButton, cancel);
    if (ok)
        connect(okButton, &QPushButton::clicked, this, std::move(ok));
    else
        connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return {okButton, cancel};
}

bool PreviewAccepted(QDialog* preview) {
    return ui::showModal(preview) == QDialog::Accepted;
}

} // namespace core
