#pragma once

#include "recount_trend/TrendCount.h"

#include "core/windows/EntryDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace grid {
class DataControl;
}

// The add-trend-count dialog: one count of a scheme slide for the counter, scheme and rules chosen in
// the trend register. It proposes the next count number, checks the date and number against the
// register's last count, shows the count's values coloured in a preview and adds the count to the
// register's rows. The checks run in a transaction that ends on every way out of OK.
class FrmAddTrendCount : public core::EntryDialog {
    Q_OBJECT
public:
    FrmAddTrendCount(grid::DataControl* registerData, const QComboBox* registerSchemes,
                     const QComboBox* registerCounter, const QComboBox* registerRules,
                     QWidget* parent = nullptr);

    QLineEdit* txtCountNo = nullptr;
    QLineEdit* txtSlideID = nullptr;
    QLineEdit* TxtDateCounted = nullptr;
    QLineEdit* TxtArea = nullptr;
    QLineEdit* TxtFields = nullptr;
    QLineEdit* TxtFibres = nullptr;
    QLineEdit* txtRefDensity = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();

private:
    void buildControls();
    void Form_Load();
    bool checkEntries();
    bool densityHeld();
    recount_trend::TrendEntry typed() const;
    // Refuses the date or count number: beep, the message, focus to the box.
    void refuse(const QString& message, QLineEdit* box);
    bool previewAccepted();

    grid::DataControl* m_data;
    const QComboBox* m_schemes;
    const QComboBox* m_counter;
    const QComboBox* m_rules;
    recount_trend::LastTrendCount m_last;
    recount_trend::TrendValues m_values;
};
