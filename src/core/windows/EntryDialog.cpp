/*
 * Base for fixed-size dialogs that ask for or preview values: a derived class builds its labels,
 * takes its OK and Cancel from makeOkCancel and hands its number labels to setFigureLabels.
 * PreviewAccepted then shortens those numbers and runs the dialog, so the labels must be
 * registered and filled before that call.
 */
#include "core/windows/EntryDialog.h"

#include "core/procedures/Procedures.h"
#include "platform/text/Text.h"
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
    // A label paints its Window colour only with auto-fill on; the palette is a copy and has to be
    // set back.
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
    // Without this, Cancel would become the default while it has the focus and Enter would press
    // it instead of OK.
    cancel->setAutoDefault(false);
    setTabOrder(okButton, cancel);
    if (ok)
        connect(okButton, &QPushButton::clicked, this, std::move(ok));
    else
        connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return {okButton, cancel};
}

namespace {

bool fits(const QLabel* label, const QString& figure) {
    return label->fontMetrics().horizontalAdvance(figure) <= label->contentsRect().width();
}

// The label's number with fewer digits until it fits; a label that is no number stays as it is.
void fitFigure(QLabel* label) {
    const QString figure = label->text();
    if (fits(label, figure) || !text::isNumeric(figure))
        return;
    // A PV keeps its sign.
    const QString sign = text::trim(figure).startsWith(QLatin1Char('+')) ? QStringLiteral("+") : QString();
    const double value = text::val(figure);
    QString shorter;
    // Tries seven significant digits, then six, down to one, and stops at the first text that
    // fits. If even one digit is too wide, that last text is shown all the same.
    for (int significant = 7; significant >= 1; --significant) {
        shorter = sign + text::general(value, significant);
        if (fits(label, shorter))
            break;
    }
    label->setText(shorter);
}

} // namespace

void EntryDialog::setFigureLabels(const QList<QLabel*>& labels) {
    // Only the pointers are kept, so the labels must live until fitFigures has run.
    m_figureLabels = labels;
}

void EntryDialog::fitFigures() {
    for (QLabel* label : std::as_const(m_figureLabels))
        fitFigure(label);
}

bool PreviewAccepted(QDialog* preview) {
    if (auto* entry = qobject_cast<EntryDialog*>(preview))
        entry->fitFigures();
    return ui::showModal(preview) == QDialog::Accepted;
}

} // namespace core
