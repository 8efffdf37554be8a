/*
 * Collects a name and a description, writes them as a new scheme row and leaves the caller's list
 * standing on that row. The OK handler first tests the name, then adds the row through a clone of
 * the list's recordset, and only after that refreshes the list itself. The new row's Ref links the
 * two steps: it is read back after the update and used to find the row again in the refreshed
 * list.
 */
#include "recount_trend/frmAddScheme.h"

#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int AddSchemeHelpContext = 274;
// These limits are passed to setMaxLength, so longer input is stopped while typing and not when
// the row is stored.
constexpr int NameLength = 20;
constexpr int DescriptionLength = 50;

} // namespace

frmAddScheme::frmAddScheme(grid::DataControl* listData, QWidget* parent)
    : EntryDialog(QStringLiteral("frmAddScheme"), QStringLiteral("Add Scheme"), AddSchemeHelpContext, parent),
      m_data(listData) {
    buildControls();
    ui::centreOnScreen(this);
}

void frmAddScheme::buildControls() {
    auto field = [this](const char* labelName, const QString& caption, const char* name, int top,
                        int length) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setGeometry(10, top + 4, 90, 18);
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(104, top, 260, 24);
        box->setMaxLength(length);
        // The buddy link makes the label's & shortcut move the focus to its box, Alt+S for the
        // scheme ID.
        label->setBuddy(box);
        return std::pair{label, box};
    };
    std::tie(lblID, txtID) = field("lblID", QStringLiteral("&Scheme ID:"), "txtID", 10, NameLength);
    std::tie(lblDescription, txtDescription) =
        field("lblDescription", QStringLiteral("&Description:"), "txtDescription", 42, DescriptionLength);

    std::tie(cmdOK, cmdCancel) = makeOkCancel("cmdOK", "cmdCancel", [this] { cmdOK_Click(); });
    cmdOK->setGeometry(180, 80, 88, 26);
    cmdCancel->setGeometry(276, 80, 88, 26);
    setFixedSize(374, 116);

    connect(txtID, &QLineEdit::textChanged, this, &frmAddScheme::txtID_Change);
}

void frmAddScheme::txtID_Change() {
    // A name of spaces alone counts as empty, by the same test as in cmdOK_Click.
    cmdOK->setEnabled(!text::trim(txtID->text()).isEmpty());
}

// The name is stored as typed; two schemes may share a name, each has its own Ref.
void frmAddScheme::cmdOK_Click() {
    // Tested again here because textChanged does not fire until the text first changes, and
    // because this public method can be called without the button.
    if (text::trim(txtID->text()).isEmpty()) {
        ui::msgBox(QStringLiteral("Please enter a Scheme ID"), ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("Add Scheme"));
        txtID->setFocus();
        return;
    }
    QVariant ref;
    bool stored = false;
    core::runSteps(core::place::frmAddScheme_cmdOK_Click, [&](core::Steps& step) {
        step([&] {
            if (!m_data->recordset())
                throw err::AppError(err::NoCurrentRecord);
            // Adding through a clone keeps the list's own cursor out of the edit.
            auto rows = m_data->recordset()->clone();
            rows->addNew();
            try {
                rows->setValue(QStringLiteral("Name"), txtID->text());
                rows->setValue(QStringLiteral("Description"), txtDescription->text());
                rows->update();
            } catch (...) {
                rows->cancelUpdate();
                throw;
            }
            // The Ref is not set above, so it has to be read from the stored row, and the cursor
            // must first be moved there.
            rows->setBookmark(rows->lastModified());
            ref = rows->value(QStringLiteral("Ref"));
            // Set last, so a failure anywhere above leaves it false; the list is then not
            // refreshed and the dialog does not accept.
            stored = true;
        });
        if (!stored)
            return;
        // The list shows the schemes in name order and stands on the new one.
        step([&] {
            // The refresh has to come before the search, since the list's rows were read before
            // the new scheme existed.
            m_data->refresh();
            m_data->recordset()->findFirst(QStringLiteral("Ref=?"), {ref});
        });
    });
    // A scheme that could not be stored leaves the dialog open with what was typed.
    if (stored)
        accept();
}

void frmAddScheme::cmdCancel_Click() {
    reject();
}
