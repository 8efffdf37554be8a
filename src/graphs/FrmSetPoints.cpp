/*
 * Lets the user choose the first and last period and year to plot. The boxes are filled from the
 * global range when the dialog is built; OK checks all four together, then stores the ones that
 * changed in the globals and the settings, and closes. The dialog draws nothing itself: its opener
 * reads the globals again afterwards. The control positions are given in twips and converted to
 * pixels as they are placed.
 */
#include "graphs/FrmSetPoints.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/settings/Settings.h"
#include "platform/ui/Ui.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int PointsHelpContext = 211;
constexpr int TwipsPerPixel = 15;

// Integer division drops any remainder: px(1980) is 132 and px(1335) is 89.
int px(int twips) {
    return twips / TwipsPerPixel;
}

} // namespace

FrmSetPoints::FrmSetPoints(QWidget* parent, core::GraphKind kind) : QDialog(parent), m_kind(kind) {
    setObjectName(QStringLiteral("FrmSetPoints"));
    setWindowTitle(QStringLiteral("Select Graph Data"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    core::setWindowHelp(this, PointsHelpContext);
    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    Frame1->setGeometry(0, 0, px(4095), px(1335));
    // Boxes first, so that each label can name its box as the one its access key reaches.
    txtWeekStart = entryBox(QStringLiteral("txtWeekStart"), 1980, 330, 435);
    txtYearStart = entryBox(QStringLiteral("txtYearStart"), 3300, 330, 555);
    txtWeekEnd = entryBox(QStringLiteral("txtWeekEnd"), 1980, 810, 435);
    txtYearEnd = entryBox(QStringLiteral("txtYearEnd"), 3300, 810, 555);
    label(QStringLiteral("&FROM -"), 240, 360, 735, txtWeekStart, false);
    // The caption is a placeholder, as Form_Load replaces it with the name the chart's kind uses.
    // It has no buddy because the FROM label already leads to the period box.
    lblStart = label(QStringLiteral("Week No:"), 1020, 360, 915, nullptr, true);
    lblStart->setObjectName(QStringLiteral("lblStart"));
    label(QStringLiteral("&Year:"), 2640, 360, 615, txtYearStart, true);
    label(QStringLiteral("&TO - "), 240, 840, 615, txtWeekEnd, false);
    lblEnd = label(QStringLiteral("Week No:"), 960, 840, 975, nullptr, true);
    lblEnd->setObjectName(QStringLiteral("lblEnd"));
    label(QStringLiteral("Y&ear:"), 2640, 840, 615, txtYearEnd, true);
    CmdOk = new QPushButton(QStringLiteral("Ok"), this);
    CmdOk->setObjectName(QStringLiteral("CmdOk"));
    CmdOk->setGeometry(px(4320), px(120), px(1095), px(375));
    CmdOk->setDefault(true);
    CmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CmdCancel->setObjectName(QStringLiteral("CmdCancel"));
    CmdCancel->setGeometry(px(4320), px(600), px(1095), px(375));
    connect(CmdOk, &QPushButton::clicked, this, &FrmSetPoints::cmdOK_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &FrmSetPoints::cmdCancel_Click);
    setTabOrder(txtWeekStart, txtYearStart);
    setTabOrder(txtYearStart, txtWeekEnd);
    setTabOrder(txtWeekEnd, txtYearEnd);
    setTabOrder(txtYearEnd, CmdOk);
    setTabOrder(CmdOk, CmdCancel);
    // The width is the buttons' left edge, their width and a margin: 4320 + 1095 + 150 = 5565
    // twips, or 371 pixels.
    setFixedSize(px(4320 + 1095 + 150), px(1335));
    // Comes last because it writes into labels and boxes that must already exist.
    Form_Load();
}

QLineEdit* FrmSetPoints::entryBox(const QString& name, int left, int top, int width) {
    auto* box = new QLineEdit(Frame1);
    box->setObjectName(name);
    box->setGeometry(px(left), px(top), px(width), px(300));
    core::selectAllOnEntry(box);
    core::AcceptDigitsOnly(box);
    return box;
}

QLabel* FrmSetPoints::label(const QString& caption, int left, int top, int width, QWidget* buddy,
                            bool right) {
    auto* l = new QLabel(caption, Frame1);
    l->setGeometry(px(left), px(top), px(width), px(255));
    if (right)
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

void FrmSetPoints::Form_Load() {
    ui::centreOnScreen(this);
    // A counter chart numbers its periods by the user's own count label; a trend chart numbers
    // them by count.
    const QString period = m_kind == core::GraphKind::CounterPerformance ? g_CountLabel + QStringLiteral(" No:")
                                                                         : QStringLiteral("Count No:");
    lblStart->setText(period);
    lblEnd->setText(period);
    // An unset range value shows as an empty box. OK compares against this same text form, so a
    // box left alone counts as unchanged.
    txtWeekStart->setText(g_StartWeek.toString());
    txtWeekEnd->setText(g_EndWeek.toString());
    txtYearStart->setText(g_StartYear.toString());
    txtYearEnd->setText(g_EndYear.toString());
}

// An empty end period sets no limit on the period, as an end period does when the years differ.
void FrmSetPoints::cmdOK_Click() {
    // Declared outside the steps because a return inside the lambda leaves only the lambda; it
    // stays false if the check itself fails, and the dialog then stays open.
    bool valid = false;
    const core::Outcome outcome =
        core::runSteps(core::place::FrmSetPoints_cmdOK_Click, [&](core::Steps& step) {
            step([&] {
                valid = core::AcceptPeriodRange({txtWeekStart, txtWeekEnd, txtYearStart, txtYearEnd},
                                                core::EmptyEndPeriod::Open);
            });
            if (!valid)
                return;
            // The value members are references, so assigning through the table changes the globals
            // themselves.
            const struct {
                QLineEdit* box;
                QVariant& value;
                const char* key;
            } bounds[] = {{txtWeekStart, g_StartWeek, "Sweek"},
                          {txtWeekEnd, g_EndWeek, "Eweek"},
                          {txtYearStart, g_StartYear, "Syear"},
                          {txtYearEnd, g_EndYear, "Eyear"}};
            for (const auto& b : bounds) {
                // An untouched bound keeps its type: an end period held as the number 26 stays a
                // number, while typing 30 stores the text "30". The chart converts bounds through
                // their text, so it reads both alike.
                if (b.box->text() == b.value.toString())
                    continue;
                // Each bound is a step of its own, pairing the global with its settings key so
                // that the two change together.
                step([&] {
                    b.value = b.box->text();
                    core::WriteSetting(QString::fromLatin1(b.key), b.box->text());
                });
            }
        });
    // Closes only when the range was accepted and no step was aborted; otherwise the user's
    // entries stay on view.
    if (valid && !outcome.aborted)
        accept();
}

void FrmSetPoints::cmdCancel_Click() {
    // Writes nothing, so edits in the boxes are lost and the chart is redrawn over the range it
    // had.
    reject();
}
