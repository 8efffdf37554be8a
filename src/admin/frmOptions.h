#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedLayout;
class QTabBar;

// System > Options: the settings a user edits, on four tabs. OK writes every changed value to kvx.ini
// and to its program-wide variable, converted as start-up converts it, so the change holds at once and
// after a restart alike. The Database tab also changes the data file's password.
// The tabs are built in frmOptionsTabs.cpp, the settings loaded, checked and written in
// frmOptionsSettings.cpp (the values' rules without the window in OptionValues.cpp), and the password
// changed in frmOptionsPassword.cpp.
class frmOptions : public QDialog {
    Q_OBJECT
public:
    explicit frmOptions(QWidget* parent = nullptr);

    QTabBar* tabOpt = nullptr;
    std::array<QFrame*, 5> fraTab{}; // index 1 to 4, one per tab

    // Data Entry
    QLineEdit* txtGraticule = nullptr;
    QLineEdit* txtLabel = nullptr;
    QCheckBox* chkUseSlideID = nullptr;
    QLineEdit* txtHS = nullptr;
    QLineEdit* txtMS = nullptr;
    QLineEdit* txtLS = nullptr;
    QCheckBox* chkShowStatusCol = nullptr;
    QCheckBox* chkShowCountMonth = nullptr;
    QLineEdit* txtPromptPeriod = nullptr;
    QLineEdit* txtCountsPerSet = nullptr;
    QLineEdit* txtInitialCounts = nullptr;
    QLineEdit* txtRecountPeriod = nullptr;
    QCheckBox* chkUseLatestLRV = nullptr;
    // Database
    QLineEdit* txtPath = nullptr;
    QLineEdit* txtArchivePath = nullptr;
    QPushButton* cmdPassword = nullptr;
    QGroupBox* fraPassword = nullptr;
    QLineEdit* txtCurrent = nullptr;
    QLineEdit* txtNew = nullptr;
    QLineEdit* txtRetypeNew = nullptr;
    QPushButton* cmdPassOK = nullptr;
    QPushButton* cmdPassCancel = nullptr;
    // Graph
    QLineEdit* txtLtitle1 = nullptr;
    QLineEdit* txtRtitle1 = nullptr;
    QLineEdit* txtRTitle2 = nullptr;
    QLineEdit* txtUPVlabel = nullptr;
    QLineEdit* txtLPVlabel = nullptr;
    QLineEdit* txtUPVWlabel = nullptr;
    QLineEdit* txtLPVWlabel = nullptr;
    QLineEdit* txtMMlabel = nullptr;
    QCheckBox* chkCtitle = nullptr;
    QCheckBox* chkFill = nullptr;
    QCheckBox* chkPrnColour = nullptr;
    QCheckBox* chkJoin = nullptr;
    QCheckBox* chkHML = nullptr;
    // Recounts
    std::array<QRadioButton*, 4> optRecountsCounter{}; // index 1 to 3
    QCheckBox* chkPlotRecount = nullptr;
    std::array<QRadioButton*, 4> optRecountsLab{}; // index 1 to 3
    QLabel* lblPVXval = nullptr;
    QLineEdit* txtRecountsExcludeVal = nullptr;
    QCheckBox* chkOrder = nullptr;

    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void tabOpt_Click(int index);
    void cmdOK_Click();
    void cmdCancel_Click();
    void optRecountsCounter_Click(int index);
    void optRecountsLab_Click(int index);
    void CmdPassword_Click();
    void cmdPassOK_Click();
    void cmdPassCancel_Click();

    void LoadOptions();
    // Returns the names of the changed options that could not be saved.
    QStringList SaveOptions();
    // When value differs from the variable's current text, writes the key and then, once the write
    // succeeded, assigns its variable; false when the write failed.
    bool SaveOptionIfChanged(const QString& value, const QString& current, const QString& key);

    bool changed() const { return m_changed; }
    int currentTab() const { return m_currentTab; }

protected:
    // Esc: the password frame's Cancel while it is open, else the window's.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Option {
        QString key;
        QString name;                     // as a message names it
        std::function<QString()> value;   // the new value, as it is written
        std::function<QString()> current; // the variable's value, as it is compared
    };

    void buildControls();
    QWidget* buildDataEntryTab();
    QWidget* buildDatabaseTab();
    QWidget* buildGraphTab();
    QWidget* buildRecountsTab();
    QLineEdit* textField(const char* name, int maxLength);
    QCheckBox* checkBox(const char* name, const QString& caption);
    void Form_Load();
    std::vector<Option> options() const;
    // The first entry that would store a setting the program cannot use, or none.
    QLineEdit* refusedEntry() const;
    void showTabOf(QWidget* control);
    void setChanged() { m_changed = true; }
    void closePasswordFrame();

    QStackedLayout* m_pages = nullptr;
    int m_counterRule = 0;
    int m_labRule = 0;
    int m_currentTab = 1;
    bool m_changed = false;
};
