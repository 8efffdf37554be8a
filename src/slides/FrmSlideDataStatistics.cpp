// The set window's figures: the row densities, the set's mean, ESD, SD and suitability, and their
// display.

#include "slides/FrmSlideData.h"

#include "core/procedures/ErrorPrompt.h"
#include "core/rules/QcStatistics.h"
#include "core/settings/CurrentRules.h"
#include "platform/grid/DataGrid.h"
#include "platform/ui/Ui.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using namespace slides;

void FrmSlideData::CalcRowDensity() {
    const int row = Table1->row();
    if (row < 0 || row >= m_rows.size())
        return;
    Cells& cells = m_rows[row].cells;
    // The old density goes first, so a failed computation never leaves it standing.
    cells[ColDensity] = QString();
    core::runSteps(core::place::FrmSlideData_CalcRowDensity,
                   [&](core::Steps& step) { step([&] { cells[ColDensity] = RowDensity(cells); }); });
    CalcSetStatistics();
    Table1->refresh();
}

void FrmSlideData::CalcSetStatistics() {
    const int place = isTest() ? core::place::FrmTestSlideData_CalcSetStatistics
                               : core::place::FrmSlideData_CalcSetStatistics;
    core::runSteps(place, [&](core::Steps& step) {
        step([&] {
            const QList<double> densities = CountedDensities(m_rows);
            const bool complete =
                IsSetComplete(densities.size(), m_rows.size(), !isTest() && m_closeSetPending);
            SetFigures figures = CalcSetFigures(densities, complete);
            // One count has no SD in the test window until it completes the set; a complete
            // one-count set takes SD 0, so that its coefficient of variation can be worked out.
            if (isTest() && densities.size() == 1 && !complete)
                figures.sd = -1;
            if (complete && !isTest()) {
                m_initialCountsValue = static_cast<qint32>(densities.size());
                if (!m_densityTypeChecked)
                    askDensityType(figures.mean);
            }
            if (complete)
                figures.suitability =
                    JudgeSuitability(figures.suitPc, m_slideType, core::currentRuleSettings());
            m_figures = figures;
            m_figuresComputed = true;
        });
        ShowSetStatistics();
    });
}

// Asked once per opening, when a complete set's mean does not fit the slide's density type.
void FrmSlideData::askDensityType(float mean) {
    const std::optional<DensityTypeOffer> offer = CheckDensityType(m_slideType, mean);
    if (!offer)
        return;
    const ui::Result answer = ui::msgBox(offer->question, ui::Buttons::YesNo, ui::Icon::Question,
                                         QStringLiteral("Slide Data"), ui::DefaultButton::First);
    if (answer == ui::Result::Yes) {
        QRadioButton* options[] = {optLow, optMedium, optHigh};
        options[offer->newType]->setChecked(true);
    }
    m_densityTypeChecked = true;
}

void FrmSlideData::ShowSetStatistics() {
    const int place = isTest() ? core::place::FrmTestSlideData_ShowSetStatistics
                               : core::place::FrmSlideData_ShowSetStatistics;
    core::runSteps(place, [&](core::Steps& step) {
        step([&] {
            const FigureTexts shown = ShowFigures(m_figures, isTest() && m_figuresComputed);
            LblMean->setText(shown.mean);
            LblESD->setText(shown.esd);
            LblSD->setText(shown.sd);
            LblSuitability->setText(shown.suitability);
        });
        step([&] {
            if (cmdCloseSet)
                cmdCloseSet->setEnabled(m_figures.mean >= 0);
            if (CmdAddToRef)
                CmdAddToRef->setEnabled(m_figures.suitability == core::SuitOK);
        });
    });
}

void FrmSlideData::cmdCloseSet_Click() {
    m_closeSetPending = true;
    CalcSetStatistics();
}
