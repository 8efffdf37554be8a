#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The preview of a new trend count: its density, the reference density, ESD, PV and mean of six,
// filled in and coloured by the add-trend-count dialog before it shows the preview. Cancel (also Esc
// and the close box) sets g_ModalFlag, and the count is not saved.
class FrmCalcTrendData : public QDialog {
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

    void cmdOK_Click();
    void cmdCancel_Click();

    // A value label on a background colour (black text), or plain with an invalid colour.
    static void colourLabel(QLabel* label, const QColor& background);

    void reject() override;

private:
    void buildControls();
};
