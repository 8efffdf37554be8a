/*
 * Lays out the recount register's print dialog and checks its two dates. All is chosen at first
 * with the date boxes greyed, and switching to Selected Dates enables them. rangeAccepted
 * validates both boxes, expands two-digit years and puts the dates into the request, refusing a
 * range that runs backwards; printsAll tells the base class whether a range was wanted.
 */
#include "reports/FrmRecDataPrint.h"

#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

constexpr int TwipsPerPixel = 15;

// As an example, twips(840, 930, 1065, 300) gives a box at 56, 62 of 71 by 20 pixels.
QRect twips(int left, int top, int width, int height) {
    return QRect(left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel, height / TwipsPerPixel);
}

} // namespace

FrmRecDataPrint::FrmRecDataPrint(QWidget* parent, core::SheetRequest request)
    : PrintRangeDialog(core::place::FrmRecDataPrint_cmdOK_Click, parent, std::move(request)) {
    setObjectName(QStringLiteral("FrmRecDataPrint"));
    setWindowTitle(QStringLiteral("Select Data to Print"));
    setFixedSize(3765 / TwipsPerPixel, 1980 / TwipsPerPixel);

    Frame1 = new QGroupBox(QStringLiteral("Print"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twips(0, 0, 3735, 1935));
    // The controls made here are children of the dialog, not of Frame1, so their positions count
    // from the dialog's corner. Frame1 is created first and so lies beneath them.
    auto make = [this](auto* widget, const char* name, const QRect& at) {
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(at);
        return widget;
    };
    OptAll = make(new QRadioButton(QStringLiteral("&All"), this), "OptAll", twips(240, 300, 1575, 255));
    OptAll->setChecked(true);
    OptSelected = make(new QRadioButton(QStringLiteral("&Selected Dates"), this), "OptSelected",
                       twips(240, 600, 1695, 255));
    LblFrom = make(new QLabel(QStringLiteral("&From:"), this), "LblFrom", twips(240, 960, 555, 255));
    TxtFrom = make(new QLineEdit(this), "TxtFrom", twips(840, 930, 1065, 300));
    LblTo = make(new QLabel(QStringLiteral("&To:"), this), "LblTo", twips(420, 1320, 375, 255));
    TxtTo = make(new QLineEdit(this), "TxtTo", twips(840, 1290, 1065, 300));
    LblFrom->setBuddy(TxtFrom);
    LblTo->setBuddy(TxtTo);
    CmdOk = make(new QPushButton(QStringLiteral("Ok"), this), "CmdOk", twips(2520, 240, 1095, 375));
    CmdOk->setDefault(true);
    CmdCancel =
        make(new QPushButton(QStringLiteral("Cancel"), this), "CmdCancel", twips(2520, 720, 1095, 375));
    cmdSetup = make(new QPushButton(QStringLiteral("&Printer Setup"), this), "cmdSetup",
                    twips(2280, 1320, 1335, 375));
    // Matches the preset All; the signal that calls EnableDateFields is connected only further
    // down.
    for (QWidget* w : std::initializer_list<QWidget*>{LblFrom, TxtFrom, LblTo, TxtTo})
        w->setEnabled(false);
    setTabOrder(OptAll, OptSelected);
    setTabOrder(OptSelected, TxtFrom);
    setTabOrder(TxtFrom, TxtTo);
    setTabOrder(TxtTo, CmdOk);
    setTabOrder(CmdOk, CmdCancel);
    setTabOrder(CmdCancel, cmdSetup);

    // OptAll toggles both when it is chosen and when it is left, so one connection covers both
    // directions. OptSelected already has its new state by then.
    connect(OptAll, &QRadioButton::toggled, this, [this] { EnableDateFields(); });
    connect(CmdOk, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(CmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdSetup, &QPushButton::clicked, this, [this] { cmdSetup_Click(); });
    for (QLineEdit* box : {TxtFrom, TxtTo})
        core::selectAllOnEntry(box);
    ui::centreOnScreen(this);
}

void FrmRecDataPrint::EnableDateFields() {
    const bool dates = OptSelected->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{TxtFrom, TxtTo, LblTo, LblFrom})
        w->setEnabled(dates);
}

bool FrmRecDataPrint::printsAll() const {
    return !OptSelected->isChecked();
}

bool FrmRecDataPrint::rangeAccepted(core::SheetRequest& request) {
    // The second box is checked only if the first passes, so at most one box is refused at a time.
    if (!core::ValidateEntry(TxtFrom, core::Date) || !core::ValidateEntry(TxtTo, core::Date))
        return false;
    const auto expanded = [](QLineEdit* box) {
        QString typed = box->text();
        const QVariant year = core::ExpandTwoDigitYear(typed);
        // A null result keeps the text as typed; otherwise the box shows the expanded date, and
        // that text is the one parsed.
        box->setText(text::isNull(year) ? typed : year.toString());
        return text::parseDate(box->text()).value_or(QDate());
    };
    request.to = expanded(TxtTo);
    request.from = expanded(TxtFrom);
    // Equal dates pass, so a single day can be printed by entering it in both boxes.
    if (request.to >= request.from)
        return true;
    ui::beep();
    ui::msgBox(QStringLiteral("'To' date cannot be earlier than 'From' date"), ui::Buttons::OK,
               ui::Icon::Exclamation, QStringLiteral("Error"));
    core::SelectAllText(TxtTo);
    return false;
}
