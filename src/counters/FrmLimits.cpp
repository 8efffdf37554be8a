/*
 * Lets the user view and change the six limit values for performance values and means. One table,
 * limitBoxes, links each text box to the global that holds its limit and to its column in the Vals
 * row, and showing, checking and saving all loop over it. OK checks every box first, then
 * SaveLimits writes the row and updates the globals, and the dialog closes only if that succeeded.
 * Cancel closes without touching either.
 */
#include "counters/FrmLimits.h"

#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int LimitsHelpContext = 182;

// The box is a pointer to a member, not to a widget, so one constant table can be built before a
// dialog exists and serves whichever FrmLimits it is applied to.
struct LimitBox {
    QLineEdit* FrmLimits::*box;
    QString* limit;
    const char* column;
};

} // namespace

FrmLimits::FrmLimits(QWidget* parent) : QDialog(parent) {
    buildControls();
    ui::centreOnScreen(this);
    ShowLimits();
}

void FrmLimits::buildControls() {
    setObjectName(QStringLiteral("FrmLimits"));
    setWindowTitle(QStringLiteral("Limit Values"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    core::setWindowHelp(this, LimitsHelpContext);

    auto box = [this](const char* name) {
        auto* b = new QLineEdit(this);
        b->setObjectName(QString::fromLatin1(name));
        core::selectAllOnEntry(b);
        return b;
    };
    QList<QLabel*> labels;
    // Builds one titled group with a row for each label and box. The labels of both groups are
    // gathered in one list so that their widths can be matched afterwards.
    auto frame = [this, &labels](const char* name, const QString& caption,
                                 std::initializer_list<std::pair<QString, QLineEdit*>> rows) {
        auto* f = new QGroupBox(caption, this);
        f->setObjectName(QString::fromLatin1(name));
        auto* form = new QFormLayout(f);
        for (const auto& [label, edit] : rows) {
            auto* l = new QLabel(label, f);
            l->setBuddy(edit);
            form->addRow(l, edit);
            labels << l;
        }
        return f;
    };
    // The boxes must exist before the frames, because the row lists below copy the pointers as
    // they are at that moment.
    TxtUPVL = box("TxtUPVL");
    TxtLPVL = box("TxtLPVL");
    TxtUPVWL = box("TxtUPVWL");
    TxtLPVWL = box("TxtLPVWL");
    TxtMML = box("TxtMML");
    TxtMMWL = box("TxtMMWL");
    Frame1 = frame("Frame1", QStringLiteral("Performance Values"),
                   {{QStringLiteral("&Upper Control Limit:"), TxtUPVL},
                    {QStringLiteral("&Lower Control Limit:"), TxtLPVL},
                    {QStringLiteral("U&pper Warning Limit:"), TxtUPVWL},
                    {QStringLiteral("L&ower Warning Limit:"), TxtLPVWL}});
    Frame2 =
        frame("Frame2", QStringLiteral("Modulised Mean"),
              {{QStringLiteral("&Control Limit:"), TxtMML}, {QStringLiteral("&Warning Limit:"), TxtMMWL}});
    // The boxes of both frames start at one x: every label takes the widest one's width.
    int labelWidth = 0;
    for (const QLabel* l : std::as_const(labels))
        labelWidth = std::max(labelWidth, l->sizeHint().width());
    for (QLabel* l : std::as_const(labels))
        l->setMinimumWidth(labelWidth);

    CmdOK = new QPushButton(QStringLiteral("OK"), this);
    CmdOK->setObjectName(QStringLiteral("CmdOK"));
    CmdOK->setDefault(true);
    CmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CmdCancel->setObjectName(QStringLiteral("CmdCancel"));
    connect(CmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(CmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CmdOK);
    buttons->addWidget(CmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addWidget(Frame2);
    layout->addLayout(buttons);
    for (QWidget* w : std::initializer_list<QWidget*>{TxtUPVL, TxtLPVL, TxtUPVWL, TxtLPVWL, TxtMML, TxtMMWL,
                                                      CmdOK, CmdCancel})
        w->setFocusPolicy(Qt::StrongFocus);
    // Tab runs down the first frame, then the second, then to OK and Cancel.
    setTabOrder(TxtUPVL, TxtLPVL);
    setTabOrder(TxtLPVL, TxtUPVWL);
    setTabOrder(TxtUPVWL, TxtLPVWL);
    setTabOrder(TxtLPVWL, TxtMML);
    setTabOrder(TxtMML, TxtMMWL);
    setTabOrder(TxtMMWL, CmdOK);
    setTabOrder(CmdOK, CmdCancel);
}

namespace {
// A new limit needs a row here as well as its box and global. The order is also the order in which
// OK checks the boxes, and its indexes are shared with the stored values in SaveLimits.
const LimitBox limitBoxes[] = {
    {&FrmLimits::TxtUPVL, &g_UPVL, "UPVL"},    {&FrmLimits::TxtLPVL, &g_LPVL, "LPVL"},
    {&FrmLimits::TxtUPVWL, &g_UPVWL, "UPVWL"}, {&FrmLimits::TxtLPVWL, &g_LPVWL, "LPVWL"},
    {&FrmLimits::TxtMML, &g_MML, "MML"},       {&FrmLimits::TxtMMWL, &g_MMWL, "MMWL"},
};

// A limit as Vals stores it: Null for an empty box, else the number as a Single (OK has refused a
// number that a Single does not hold).
QVariant storedLimit(const QString& typed) {
    // Empty and zero are different: an empty box gives Null, while "0" gives a limit of 0.
    if (typed.isEmpty())
        return {};
    return QVariant(static_cast<float>(text::val(typed)));
}
} // namespace

void FrmLimits::ShowLimits() {
    // The globals hold the limits as text, so the boxes show them without any reformatting.
    for (const LimitBox& limit : limitBoxes)
        (this->*limit.box)->setText(*limit.limit);
}

// The Vals row is written first; the limits the program judges by change only once it is stored,
// so a failed write leaves program and file agreeing.
bool FrmLimits::SaveLimits() {
    QVariantList stored;
    const core::Outcome outcome = core::runSteps(core::place::SaveLimits, [&](core::Steps& step) {
        if (!step([&] {
                // Clearing first keeps stored[i] in line with limitBoxes[i] even if the step runs
                // more than once.
                stored.clear();
                for (const LimitBox& limit : limitBoxes)
                    stored.append(storedLimit((this->*limit.box)->text()));
            }))
            return;
        step([&] {
            const std::shared_ptr<db::Database> database = db::Database::open(g_DatabasePath);
            const auto vals = core::schema::openValsRow(*database);
            // All six columns are set within one edit and written by one update, so a value that
            // cannot be set leaves the row as it was: the edit is cancelled and the error goes on
            // to the step.
            vals->edit();
            try {
                for (int i = 0; i < stored.size(); ++i)
                    vals->setValue(QString::fromLatin1(limitBoxes[i].column), stored[i]);
                vals->update();
            } catch (...) {
                vals->cancelUpdate();
                throw;
            }
            for (const LimitBox& limit : limitBoxes)
                *limit.limit = (this->*limit.box)->text();
        });
    });
    // cmdOK_Click closes the dialog on this result alone.
    return outcome.ok();
}

// A number beyond a Single's range, or too small to keep its digits (it would be stored as 0 while
// the box shows it), is refused as any other wrong entry.
void FrmLimits::cmdOK_Click() {
    // Every box is checked before anything is saved, and the first wrong one ends the loop.
    for (const LimitBox& limit : limitBoxes) {
        QLineEdit* box = this->*limit.box;
        if (!core::ValidateEntry(box, core::EmptyOrNumeric))
            return;
        // For example, 1e39 is above the largest Single, about 3.4e38, and 1e-50 would become 0.
        // An empty box skips this test because it is stored as Null.
        if (!box->text().isEmpty() && !text::isHeldBySingle(text::val(box->text()))) {
            core::RefuseEntry(box);
            return;
        }
    }
    // After a failed save the dialog stays open with the typed values still in the boxes.
    if (SaveLimits())
        accept();
}

// There is nothing to undo, since the globals change only in SaveLimits.
void FrmLimits::cmdCancel_Click() {
    reject();
}
