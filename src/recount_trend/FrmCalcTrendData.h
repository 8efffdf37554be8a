#pragma once

#include "core/windows/EntryDialog.h"

class QLabel;
class QPushButton;

// The preview of a new trend count: its density, the reference density, ESD, PV and mean of six,
// filled in and coloured by the add-trend-count dialog before it shows the preview. After Cancel (also
// Esc and the close box) the count is not saved.
class FrmCalcTrendData : public core::EntryDialog {
    Q_OBJECT
public:
    explicit FrmCalcTrendData(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* LblDensity = nullptr;
    QLabel* lblRefDensity = nullptr;
    QLabel* LblESD = nullptr;
    QLabel* LblPV = nullptr;
    QLabel* LblMean6 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void buildControls();
};
