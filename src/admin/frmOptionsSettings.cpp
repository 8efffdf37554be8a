// The Options window's settings: loading them into the tabs, refusing entries the program cannot use,
// and writing the changed ones to kvx.ini and their program-wide variables.

#include "admin/frmOptions.h"

#include "admin/OptionValues.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/settings/Settings.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>

using namespace admin::options;

namespace {

// A check box as the settings file holds it.
QString checkValue(const QCheckBox* box) {
    return flag(box->isChecked());
}
// The leading number of a field, as the number rows save it.
QString leadingNumber(const QLineEdit* box) {
    return plain(text::val(box->text()));
}

// A whole number the reader converts without an error, within [least, 2^31 - 1]; none otherwise. An
// empty entry reads as 0 where emptyIsZero.
bool isWholeNumberFrom(const QLineEdit* box, qint32 least, bool emptyIsZero = false) {
    const QString entry = box->text();
    if (emptyIsZero && isEmpty(entry))
        return least <= 0;
    if (!text::isNumeric(entry))
        return false;
    try {
        return text::cLng(text::val(entry)) >= least;
    } catch (const err::AppError&) {
        return false;
    }
}

} // namespace

void frmOptions::LoadOptions() {
    core::runSteps(core::place::LoadOptions, [this](core::Steps& step) {
        step([this] {
            txtGraticule->setText(text::general(g_GraticuleArea));
            txtLabel->setText(g_CountLabel);
        });
        step([this] {
            if (g_CounterRecountMode >= 1 && g_CounterRecountMode <= 3) {
                optRecountsCounter[g_CounterRecountMode]->setChecked(true);
                optRecountsCounter_Click(g_CounterRecountMode);
            }
        });
        step([this] {
            if (g_LabRecountMode >= 1 && g_LabRecountMode <= 3) {
                optRecountsLab[g_LabRecountMode]->setChecked(true);
                optRecountsLab_Click(g_LabRecountMode);
            }
        });
        step([this] { chkUseSlideID->setChecked(g_UseSlideID); });
        step([this] {
            txtHS->setText(text::general(g_HighSuitLimit));
            txtMS->setText(text::general(g_MediumSuitLimit));
            txtLS->setText(text::general(g_LowSuitLimit));
            txtPath->setText(g_DataPathSetting);
            txtArchivePath->setText(text::general(g_ArchivePath));
        });
        step([this] {
            txtLtitle1->setText(text::general(g_Headings[0]));
            txtRtitle1->setText(text::general(g_Headings[1]));
            txtRTitle2->setText(text::general(g_Headings[3]));
            txtUPVlabel->setText(text::general(g_Headings[6]));
            txtLPVlabel->setText(text::general(g_Headings[7]));
            txtUPVWlabel->setText(text::general(g_Headings[8]));
            txtLPVWlabel->setText(text::general(g_Headings[9]));
            txtMMlabel->setText(text::general(g_Headings[10]));
        });
        step([this] {
            chkCtitle->setChecked(g_ShowDateHeading);
            chkFill->setChecked(g_UseFill);
            chkPlotRecount->setChecked(g_PlotRecount);
            chkShowStatusCol->setChecked(g_ShowStatusCol);
            chkShowCountMonth->setChecked(g_ShowCountMonth);
            chkUseLatestLRV->setChecked(g_UseLatestLRV);
            chkPrnColour->setChecked(g_PrintInColour);
        });
        step([this] { txtPromptPeriod->setText(plain(g_PromptPeriod)); });
        step([this] {
            chkOrder->setChecked(g_AllowOutOfOrder != 0);
            chkJoin->setChecked(g_JoinPoints != 0);
            chkHML->setChecked(g_ShowHML != 0);
        });
        step([this] {
            if (g_RecountPvLimit != 0)
                txtRecountsExcludeVal->setText(text::general(g_RecountPvLimit));
        });
        step([this] {
            txtCountsPerSet->setText(plain(g_CountsPerSet));
            txtInitialCounts->setText(plain(g_InitialCounts));
            txtRecountPeriod->setText(plain(g_RecountPeriod));
        });
        step([this] {
            if (m_counterRule != 3) {
                chkPlotRecount->setChecked(false);
                chkPlotRecount->setEnabled(false);
            }
        });
    });
}

// The options in the order they are saved, each with the key it is written under.
std::vector<frmOptions::Option> frmOptions::options() const {
    const auto field = [](const QLineEdit* box) { return [box] { return box->text(); }; };
    const auto check = [](const QCheckBox* box) { return [box] { return checkValue(box); }; };
    const auto number = [](const QLineEdit* box) { return [box] { return leadingNumber(box); }; };
    const auto heading = [](int i) { return [i] { return text::general(g_Headings[i]); }; };
    return {
        {QStringLiteral("Graticule"), QStringLiteral("Graticule area"), field(txtGraticule),
         [] { return text::general(g_GraticuleArea); }},
        {QStringLiteral("Label"), QStringLiteral("Count label"), field(txtLabel),
         [] { return g_CountLabel; }},
        {QStringLiteral("ECvalue"), QStringLiteral("Counter rolling mean"),
         [this] { return plain(m_counterRule); }, [] { return plain(g_CounterRecountMode); }},
        {QStringLiteral("ELvalue"), QStringLiteral("Lab reference values"),
         [this] { return plain(m_labRule); }, [] { return plain(g_LabRecountMode); }},
        {QStringLiteral("UseSlideID"), QStringLiteral("Use Slide ID"), check(chkUseSlideID),
         [] { return flag(g_UseSlideID); }},
        {QStringLiteral("HS"), QStringLiteral("High density limit"), field(txtHS),
         [] { return text::general(g_HighSuitLimit); }},
        {QStringLiteral("MS"), QStringLiteral("Medium density limit"), field(txtMS),
         [] { return text::general(g_MediumSuitLimit); }},
        {QStringLiteral("LS"), QStringLiteral("Low density limit"), field(txtLS),
         [] { return text::general(g_LowSuitLimit); }},
        {QStringLiteral("Path"), QStringLiteral("Data path"), field(txtPath),
         [] { return g_DataPathSetting; }},
        {QStringLiteral("Archive"), QStringLiteral("Default archive data path"), field(txtArchivePath),
         [] { return text::general(g_ArchivePath); }},
        {QStringLiteral("G1"), QStringLiteral("Company"), field(txtLtitle1), heading(0)},
        {QStringLiteral("G2"), QStringLiteral("Line 1 (r)"), field(txtRtitle1), heading(1)},
        {QStringLiteral("G4"), QStringLiteral("Line 2 (r)"), field(txtRTitle2), heading(3)},
        {QStringLiteral("G7"), QStringLiteral("PV (u) label"), field(txtUPVlabel), heading(6)},
        {QStringLiteral("G8"), QStringLiteral("PV (l) label"), field(txtLPVlabel), heading(7)},
        {QStringLiteral("G9"), QStringLiteral("PV warning (u) label"), field(txtUPVWlabel), heading(8)},
        {QStringLiteral("GA"), QStringLiteral("PV warning (l) label"), field(txtLPVWlabel), heading(9)},
        {QStringLiteral("GB"), QStringLiteral("Modulised Mean label"), field(txtMMlabel), heading(10)},
        {QStringLiteral("TC"), QStringLiteral("Show date heading"), check(chkCtitle),
         [] { return flag(g_ShowDateHeading); }},
        {QStringLiteral("Fill"), QStringLiteral("Use fill colour"), check(chkFill),
         [] { return flag(g_UseFill); }},
        {QStringLiteral("Colour"), QStringLiteral("Print in colour"), check(chkPrnColour),
         [] { return flag(g_PrintInColour); }},
        {QStringLiteral("ShowStatusCol"), QStringLiteral("Show Status Column"), check(chkShowStatusCol),
         [] { return flag(g_ShowStatusCol); }},
        {QStringLiteral("PlotRecount"), QStringLiteral("Plot Recount"), check(chkPlotRecount),
         [] { return flag(g_PlotRecount); }},
        {QStringLiteral("ShowCountMonth"), QStringLiteral("Show Month Column"), check(chkShowCountMonth),
         [] { return flag(g_ShowCountMonth); }},
        {QStringLiteral("PromptPeriod"), QStringLiteral("Prompt period"), field(txtPromptPeriod),
         [] { return plain(g_PromptPeriod); }},
        {QStringLiteral("Order"), QStringLiteral("Allow entry of counts out of normal order"),
         check(chkOrder), [] { return plain(g_AllowOutOfOrder); }},
        {QStringLiteral("JoinPoints"), QStringLiteral("Join graph points"), check(chkJoin),
         [] { return plain(g_JoinPoints); }},
        {QStringLiteral("HMLgraph"), QStringLiteral("Show HML"), check(chkHML),
         [] { return plain(g_ShowHML); }},
        {QStringLiteral("EPVvalue"), QStringLiteral("Lab reference values: except where PV> ±"),
         number(txtRecountsExcludeVal), [] { return text::general(g_RecountPvLimit); }},
        {QStringLiteral("CountsPerSet"), QStringLiteral("Recalculate using most recent counts"),
         number(txtCountsPerSet), [] { return plain(g_CountsPerSet); }},
        {QStringLiteral("InitialCounts"), QStringLiteral("Counts in initial data set"),
         number(txtInitialCounts), [] { return plain(g_InitialCounts); }},
        {QStringLiteral("RecountPeriod"), QStringLiteral("Recalculate every counts"),
         number(txtRecountPeriod), [] { return plain(g_RecountPeriod); }},
        {QStringLiteral("UseLatestLRV"), QStringLiteral("Use Latest LRV"), check(chkUseLatestLRV),
         [] { return flag(g_UseLatestLRV); }},
    };
}

// Entries that the program could not use are refused before anything is written, in the order of the
// tabs: a graticule area or suitability limit that is not a number with a decimal point (a decimal
// comma would fail every later slide entry; left empty, there is no area to propose and a limit would
// read as 0, making every set of its density unsuitable), a prompt period that is not a whole number,
// an initial set size that is not a whole number of at least one count, a recount period below one
// count or counts per set below 0 (0 or empty: all counts) or beyond the setting's range, and a PV
// bound that is not a single-precision number.
QLineEdit* frmOptions::refusedEntry() const {
    if (!core::IsAboveZero(txtGraticule->text()))
        return txtGraticule;
    if (!isPromptPeriod(txtPromptPeriod->text()))
        return txtPromptPeriod;
    for (QLineEdit* limit : {txtHS, txtMS, txtLS})
        if (!core::IsZeroOrMore(limit->text()))
            return limit;
    if (!isSetSize(txtInitialCounts->text()))
        return txtInitialCounts;
    if (!isWholeNumberFrom(txtRecountPeriod, 1))
        return txtRecountPeriod;
    if (!isWholeNumberFrom(txtCountsPerSet, 0, true))
        return txtCountsPerSet;
    if (!isPvBound(txtRecountsExcludeVal->text()))
        return txtRecountsExcludeVal;
    return nullptr;
}

void frmOptions::showTabOf(QWidget* control) {
    for (int i = 1; i <= 4; ++i) {
        if (fraTab[i]->isAncestorOf(control)) {
            tabOpt->setCurrentIndex(i - 1);
            return;
        }
    }
}

// The options are written in the order of the table. After the first that cannot be written the rest
// are not tried (each try would report the same failure again); the names of every changed option not
// saved are returned, and those options keep their values in use.
QStringList frmOptions::SaveOptions() {
    QStringList unsaved;
    core::runSteps(core::place::SaveOptions, [&](core::Steps& step) {
        for (const Option& option : options()) {
            if (!unsaved.isEmpty()) {
                if (isChanged(option.value(), option.current(), option.key))
                    unsaved << option.name;
                continue;
            }
            step([&] {
                if (!SaveOptionIfChanged(option.value(), option.current(), option.key))
                    unsaved << option.name;
            });
        }
        // The recount modes and the defaults of empty values settle as at start-up.
        step([] { core::settleSettings(); });
    });
    return unsaved;
}

bool frmOptions::SaveOptionIfChanged(const QString& value, const QString& current, const QString& key) {
    if (!isChanged(value, current, key))
        return true;
    const QString written = writtenValue(value, key);
    if (!core::WriteSetting(key, written))
        return false;
    try {
        // The data folder applies when a data file is next selected or the program next starts; the
        // data file in use, with its baseline and audit log, stays where it is.
        if (key == QLatin1String("Path"))
            g_DataPathSetting = written.isEmpty() ? core::settingsFolder() : written;
        else
            core::applySetting(key, value);
    } catch (...) {
        // A value that does not convert leaves the variable as it was.
    }
    return true;
}
