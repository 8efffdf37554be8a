/*
 * Builds the four-tab options dialog, connects its controls and carries out OK and Cancel. The
 * constructor creates every control before Form_Load fills them, and the load ends by clearing
 * m_changed. The recount rules and a few count settings raise that flag again when edited, and OK
 * then asks before it saves. OK first looks for an entry that cannot be used, then saves, and
 * closes the window only when no setting is reported as unsaved.
 */
#include "admin/frmOptions.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/ui/Ui.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

constexpr int OptionsHelpContext = 260;

} // namespace

frmOptions::frmOptions(QWidget* parent) : QDialog(parent) {
    buildControls();
    Form_Load();
}

void frmOptions::buildControls() {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("System Options"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    core::setWindowHelp(this, OptionsHelpContext);

    tabOpt = new QTabBar(this);
    tabOpt->setObjectName(QStringLiteral("tabOpt"));
    for (const QString& caption : {QStringLiteral("&Data Entry"), QStringLiteral("D&atabase"),
                                   QStringLiteral("&Graph"), QStringLiteral("Rec&ounts")})
        tabOpt->addTab(caption);

    auto* pages = new QWidget(this);
    m_pages = new QStackedLayout(pages);
    // The order must match the captions above, since tab and page are paired by position alone.
    const std::array<QWidget*, 4> tabs = {buildDataEntryTab(), buildDatabaseTab(), buildGraphTab(),
                                          buildRecountsTab()};
    // Frames count from 1 and the builders' array from 0: fraTab[1] holds tabs[0], the Data Entry
    // page. fraTab[0] stays null.
    for (int i = 1; i <= 4; ++i) {
        fraTab[i] = new QFrame;
        fraTab[i]->setObjectName(QStringLiteral("fraTab%1").arg(i));
        fraTab[i]->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(fraTab[i]);
        layout->addWidget(tabs[i - 1]);
        layout->addStretch();
        m_pages->addWidget(fraTab[i]);
    }

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(tabOpt);
    layout->addWidget(pages);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // The tab bar counts from 0 and tabOpt_Click from 1, so the third tab, index 2, arrives as 3.
    connect(tabOpt, &QTabBar::currentChanged, this, [this](int i) { tabOpt_Click(i + 1); });
    connect(cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
    for (int i = 1; i <= 3; ++i) {
        // clicked comes from the user's action and not from setChecked, so ticking a button in
        // code does not run its handler.
        connect(optRecountsCounter[i], &QRadioButton::clicked, this,
                [this, i] { optRecountsCounter_Click(i); });
        connect(optRecountsLab[i], &QRadioButton::clicked, this, [this, i] { optRecountsLab_Click(i); });
    }
    // toggled and textChanged also fire when code sets a new value, so loading the options can
    // raise the flag too.
    connect(chkUseLatestLRV, &QCheckBox::toggled, this, &frmOptions::setChanged);
    for (QLineEdit* box : {txtCountsPerSet, txtInitialCounts, txtRecountPeriod, txtRecountsExcludeVal})
        connect(box, &QLineEdit::textChanged, this, &frmOptions::setChanged);
    connect(cmdPassword, &QPushButton::clicked, this, &frmOptions::CmdPassword_Click);
    connect(cmdPassOK, &QPushButton::clicked, this, &frmOptions::cmdPassOK_Click);
    connect(cmdPassCancel, &QPushButton::clicked, this, &frmOptions::cmdPassCancel_Click);
}

void frmOptions::Form_Load() {
    try {
        ui::HourglassGuard hourglass;
        // The window keeps room for the password frame, which opens inside it.
        fraPassword->show();
        adjustSize();
        // Measured while the password frame is shown, because a layout leaves hidden widgets out
        // of its size.
        setFixedSize(sizeHint());
        fraPassword->hide();
        ui::centreOnScreen(this);
        LoadOptions();
        // Must follow LoadOptions, or filling the boxes would count as an edit and OK would ask
        // its question without cause.
        m_changed = false;
        m_currentTab = 1;
    } catch (...) {
        // Loading goes on past an error; LoadOptions reports its own.
    }
}

void frmOptions::tabOpt_Click(int index) {
    try {
        if (index == m_currentTab || index < 1 || index > 4)
            return;
        m_pages->setCurrentWidget(fraTab[index]);
        m_currentTab = index;
        // Needed when the switch came from code and not from the tab bar. setCurrentIndex signals
        // back into this method, and the nested call returns at once because m_currentTab is
        // already set.
        if (tabOpt->currentIndex() != index - 1)
            tabOpt->setCurrentIndex(index - 1);
    } catch (...) {
        // Switching tabs never reports anything.
    }
}

void frmOptions::cmdOK_Click() {
    // Checked before anything is saved, so one bad entry holds back the whole set. Its tab is
    // brought forward first, since the entry may be on a hidden page.
    if (QLineEdit* entry = refusedEntry()) {
        showTabOf(entry);
        core::RefuseEntry(entry);
        return;
    }
    QStringList unsaved;
    bool declined = false;
    core::runSteps(core::place::frmOptions_cmdOK_Click, [&](core::Steps& step) {
        // Without a flagged edit there is no question, but SaveOptions still runs, because other
        // fields may have changed.
        if (!m_changed) {
            step([&] { unsaved = SaveOptions(); });
            return;
        }
        const ui::Result answer = ui::msgBox(
            QStringLiteral("Saving these changes may alter the status of counts already in the system.\r\n"
                           "You should run the Database Audit function to check the database against the new "
                           "options.\r\nDo you wish to save the changes?"),
            ui::Buttons::YesNo, ui::Icon::Exclamation, QStringLiteral("Warning"));
        if (answer == ui::Result::Yes)
            step([&] { unsaved = SaveOptions(); });
        else
            declined = true;
    });
    // Answering No keeps the window open with the edits as typed.
    if (declined)
        return;
    // The window also stays open after a partial save, with m_changed as it was, so OK can be
    // tried again.
    if (!unsaved.isEmpty()) {
        ui::msgBox(QStringLiteral("These settings were not saved and keep their previous values:\r\n") +
                       unsaved.join(QStringLiteral("\r\n")),
                   ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("System Options"));
        return;
    }
    accept();
}

void frmOptions::cmdCancel_Click() {
    QDialog::reject();
}

void frmOptions::keyPressEvent(QKeyEvent* event) {
    // isHidden tells the frame's own state, so Esc closes an open password frame even while
    // another tab is in front.
    if (event->key() == Qt::Key_Escape && !fraPassword->isHidden()) {
        cmdPassCancel_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmOptions::optRecountsCounter_Click(int index) {
    m_counterRule = index;
    // Plotting recounts goes with rule 3 only. The box is cleared as well as disabled, so no tick
    // remains under rule 1 or 2.
    chkPlotRecount->setEnabled(index == 3);
    if (index != 3)
        chkPlotRecount->setChecked(false);
    m_changed = true;
}

void frmOptions::optRecountsLab_Click(int index) {
    m_labRule = index;
    m_changed = true;
    // The exclusion value is only disabled under the other rules; its text stays and is there
    // again when rule 3 is chosen.
    lblPVXval->setEnabled(index == 3);
    txtRecountsExcludeVal->setEnabled(index == 3);
}
