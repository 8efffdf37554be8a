/*
 * Lays out the range dialog of the counter and trend registers and turns the user's choice into
 * the range fields of the sheet request. The constructor builds the controls, proposes a range
 * from the register's rows and greys the boxes until Selected is chosen. printsAll and
 * rangeAccepted pass the choice to the base class, which holds the request. An accepted range goes
 * both to the shared range variables and to the request, and the sheet is later built from the
 * request's copy.
 */
#include "reports/FrmDataPrint.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/db/Recordset.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

constexpr int TwipsPerPixel = 15;

// Positions and sizes are given in twips and divided down to whole pixels: twips(120, 240, 2415,
// 975) becomes a box at 8, 16 of 161 by 65 pixels. A remainder would be dropped.
QRect twips(int left, int top, int width, int height) {
    return QRect(left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel, height / TwipsPerPixel);
}

template <class W> W* placed(W* widget, const char* name, const QRect& at) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(at);
    return widget;
}

// Gives the four-digit year of a date column, or an empty text when the value is null or no date
// can be read from it. A value held as text goes through the program's own date reader instead of
// Qt's conversion.
QString yearText(const QVariant& v) {
    if (text::isNull(v))
        return QString();
    QDate date = v.toDate();
    if (v.typeId() == QMetaType::QString)
        date = text::parseDate(v.toString()).value_or(QDate());
    return date.isValid() ? text::formatDate(date, QStringLiteral("yyyy")) : QString();
}

} // namespace

FrmDataPrint::FrmDataPrint(QWidget* parent, core::SheetRequest request)
    : PrintRangeDialog(core::place::FrmDataPrint_cmdOK_Click, parent, std::move(request)) {
    setObjectName(QStringLiteral("FrmDataPrint"));
    setWindowTitle(QStringLiteral("Select Data to Print"));
    setFixedSize(4185 / TwipsPerPixel, 2865 / TwipsPerPixel);
    // The parameter has been moved into the base class and hides the accessor of the same name, so
    // the kind must be read through this->request().
    const bool count = this->request().kind == core::Sheet::CounterPerformance;

    Frame1 = placed(new QGroupBox(QStringLiteral("Print"), this), "Frame1", twips(120, 240, 2415, 975));
    OptAll = placed(new QRadioButton(QStringLiteral("&All"), Frame1), "OptAll", twips(360, 240, 1575, 255));
    OptAll->setChecked(true);
    OptSelected =
        placed(new QRadioButton(count ? QStringLiteral("&Selected ") + g_CountLabel + QStringLiteral("s")
                                      : QStringLiteral("&Selected Counts"),
                                Frame1),
               "OptSelected", twips(360, 600, 1815, 255));
    CmdOk = placed(new QPushButton(QStringLiteral("Ok"), this), "CmdOk", twips(2880, 120, 1215, 375));
    CmdOk->setDefault(true);
    CmdCancel =
        placed(new QPushButton(QStringLiteral("Cancel"), this), "CmdCancel", twips(2880, 600, 1215, 375));
    cmdSetup = placed(new QPushButton(QStringLiteral("&Print Setup"), this), "cmdSetup",
                      twips(2880, 1080, 1215, 375));
    fraSelect =
        placed(new QGroupBox(QStringLiteral("Select"), this), "fraSelect", twips(120, 1560, 3975, 1215));

    // With a count label of "Week" the counter dialog reads "Week No:"; the trend dialog keeps
    // "Count No:".
    const QString periodLabel = count ? g_CountLabel + QStringLiteral(" No:") : QStringLiteral("Count No:");
    Label2 = placed(new QLabel(QStringLiteral("&From -"), fraSelect), "Label2", twips(240, 360, 600, 255));
    lblStart = placed(new QLabel(periodLabel, fraSelect), "lblStart", twips(840, 360, 975, 255));
    txtWeekStart = placed(new QLineEdit(fraSelect), "txtWeekStart", twips(1920, 330, 435, 300));
    lblYearStart =
        placed(new QLabel(QStringLiteral("&Year:"), fraSelect), "lblYearStart", twips(2520, 360, 615, 255));
    txtYearStart = placed(new QLineEdit(fraSelect), "txtYearStart", twips(3240, 330, 555, 300));
    Label3 = placed(new QLabel(QStringLiteral("&To - "), fraSelect), "Label3", twips(240, 840, 600, 255));
    lblEnd = placed(new QLabel(periodLabel, fraSelect), "lblEnd", twips(840, 840, 975, 255));
    txtWeekEnd = placed(new QLineEdit(fraSelect), "txtWeekEnd", twips(1920, 810, 435, 300));
    lblYearEnd =
        placed(new QLabel(QStringLiteral("Y&ear:"), fraSelect), "lblYearEnd", twips(2520, 840, 615, 255));
    txtYearEnd = placed(new QLineEdit(fraSelect), "txtYearEnd", twips(3240, 810, 555, 300));
    for (QLabel* label : {lblStart, lblEnd, lblYearStart, lblYearEnd})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The From and To labels carry the shortcut letters, so Alt+F and Alt+T lead to the number
    // boxes; the number labels beside them have no buddy.
    Label2->setBuddy(txtWeekStart);
    lblYearStart->setBuddy(txtYearStart);
    Label3->setBuddy(txtWeekEnd);
    lblYearEnd->setBuddy(txtYearEnd);

    setTabOrder(OptAll, OptSelected);
    setTabOrder(OptSelected, txtWeekStart);
    setTabOrder(txtWeekStart, txtYearStart);
    setTabOrder(txtYearStart, txtWeekEnd);
    setTabOrder(txtWeekEnd, txtYearEnd);
    setTabOrder(txtYearEnd, CmdOk);
    setTabOrder(CmdOk, CmdCancel);
    setTabOrder(CmdCancel, cmdSetup);

    connect(OptAll, &QRadioButton::clicked, this, [this] { EnableRangeFields(); });
    connect(OptSelected, &QRadioButton::clicked, this, [this] {
        EnableRangeFields();
        if (txtWeekStart->isEnabled())
            txtWeekStart->setFocus();
    });
    connect(CmdOk, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(CmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdSetup, &QPushButton::clicked, this, [this] { cmdSetup_Click(); });
    for (QLineEdit* box : {txtWeekStart, txtYearStart, txtWeekEnd, txtYearEnd}) {
        core::selectAllOnEntry(box);
        core::AcceptDigitsOnly(box);
    }

    ui::centreOnScreen(this);
    // The range is proposed even while All is chosen, so the boxes are already filled when
    // Selected enables them. EnableRangeFields must run once here, because checking OptAll in code
    // emits no clicked signal.
    FillDefaultRange();
    EnableRangeFields();
}

// The register's first and last rows, read through a clone so that its grid does not move.
void FrmDataPrint::FillDefaultRange() {
    core::runSteps(core::place::FillDefaultRange, [&](core::Steps& step) {
        const db::Recordset* registerRows = request().rows;
        if (!registerRows)
            return;
        std::unique_ptr<db::Recordset> rows;
        step([&] { rows = registerRows->clone(); });
        // A clone that fails inside its step leaves rows null, and an empty register has no first
        // row to move to; in both cases the boxes stay blank.
        if (!rows || rows->recordCount() == 0)
            return;
        step([&] {
            rows->moveFirst();
            txtWeekStart->setText(text::general(rows->value(QStringLiteral("WeekNo"))));
            txtYearStart->setText(yearText(rows->value(QStringLiteral("DateCounted"))));
        });
        step([&] {
            rows->moveLast();
            txtWeekEnd->setText(text::general(rows->value(QStringLiteral("WeekNo"))));
            txtYearEnd->setText(yearText(rows->value(QStringLiteral("DateCounted"))));
        });
    });
}

void FrmDataPrint::EnableRangeFields() {
    const bool range = OptSelected->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{fraSelect, txtWeekStart, txtWeekEnd, txtYearStart, txtYearEnd,
                                         lblStart, lblEnd, lblYearStart, lblYearEnd, Label2, Label3})
        w->setEnabled(range);
}

// Esc opens the printer set-up, as "Print Setup" does; the dialog stays open.
void FrmDataPrint::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog would close on Esc, so the key is handled here and not passed on. Clicking the
        // button in code runs the same path as the mouse does.
        cmdSetup->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool FrmDataPrint::printsAll() const {
    // The two buttons share Frame1 and exclude each other, so testing one is enough.
    return !OptSelected->isChecked();
}

bool FrmDataPrint::rangeAccepted(core::SheetRequest& request) {
    // The boxes go in as both numbers and then both years, not in tab order. A refusal returns
    // before anything is stored, so the shared variables and the request keep what they held.
    if (!core::AcceptPeriodRange({txtWeekStart, txtWeekEnd, txtYearStart, txtYearEnd},
                                 core::EmptyEndPeriod::Checked))
        return false;
    g_StartWeek = txtWeekStart->text();
    g_EndWeek = txtWeekEnd->text();
    g_StartYear = txtYearStart->text();
    g_EndYear = txtYearEnd->text();
    // The texts are passed on as typed; the period report reads them as numbers when it compares
    // rows.
    request.startWeek = txtWeekStart->text();
    request.startYear = txtYearStart->text();
    request.endWeek = txtWeekEnd->text();
    request.endYear = txtYearEnd->text();
    return true;
}
