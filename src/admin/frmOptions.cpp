#include "admin/frmOptions.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Md5.h"
#include "core/procedures/Procedures.h"
#include "core/settings/Settings.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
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
#include <QValidator>
#include <cmath>
#include <limits>

namespace {

constexpr int OptionsHelpContext = 260;
constexpr int PasswordLength = 20;

// Texts as the settings file holds them: numbers in their plain form, flags as -1 or 0.
QString plain(double value) {
    return text::general(value);
}
QString flag(bool on) {
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}
QString checkValue(const QCheckBox* box) {
    return flag(box->isChecked());
}
// The leading number of a field, as the number rows save it.
QString leadingNumber(const QLineEdit* box) {
    return plain(text::val(box->text()));
}

// The most characters a field takes while the user types. A longer value loaded from the settings is
// shown and kept whole (a plain length limit would cut it, and OK would then store the cut value);
// typing can only shorten it.
class TypingLimit : public QValidator {
public:
    TypingLimit(QLineEdit* box, int limit) : QValidator(box), m_box(box), m_limit(limit) {}
    State validate(QString& input, int&) const override {
        return input.size() <= m_limit || input.size() < m_box->text().size() ? Acceptable : Invalid;
    }

private:
    const QLineEdit* m_box;
    int m_limit;
};

QLabel* buddyLabel(const QString& caption, QWidget* buddy) {
    auto* label = new QLabel(caption);
    label->setBuddy(buddy);
    return label;
}

QGroupBox* group(const char* name, const QString& caption) {
    auto* box = new QGroupBox(caption);
    box->setObjectName(QLatin1String(name));
    return box;
}

bool isEmpty(const QString& entry) {
    return text::trim(entry).isEmpty();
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

// A prompt period spelt as a whole number that fits its 16-bit setting.
bool isPromptPeriod(const QString& entry) {
    if (!text::isNumeric(entry))
        return false;
    const double value = text::val(entry);
    return value == std::floor(value) && value >= std::numeric_limits<qint16>::min() &&
           value <= std::numeric_limits<qint16>::max();
}

// Empty (no bound) or a number its single-precision setting holds.
bool isPvBound(const QString& entry) {
    return isEmpty(entry) || (text::isNumeric(entry) && core::IsHeldBySingle(text::val(entry)));
}

} // namespace

frmOptions::frmOptions(QWidget* parent) : QDialog(parent) {
    buildControls();
    Form_Load();
}

QLineEdit* frmOptions::textField(const char* name, int maxLength) {
    auto* box = new QLineEdit;
    box->setObjectName(QLatin1String(name));
    if (maxLength > 0)
        box->setValidator(new TypingLimit(box, maxLength));
    // Short entries get short fields.
    if (maxLength > 0 && maxLength <= 8)
        box->setMaximumWidth(90);
    core::selectAllOnEntry(box);
    return box;
}

// The check boxes carry their caption on the left, the box on the right.
QCheckBox* frmOptions::checkBox(const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(QLatin1String(name));
    box->setLayoutDirection(Qt::RightToLeft);
    return box;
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
    const std::array<QWidget*, 4> tabs = {buildDataEntryTab(), buildDatabaseTab(), buildGraphTab(),
                                          buildRecountsTab()};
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

    connect(tabOpt, &QTabBar::currentChanged, this, [this](int i) { tabOpt_Click(i + 1); });
    connect(cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
    for (int i = 1; i <= 3; ++i) {
        connect(optRecountsCounter[i], &QRadioButton::clicked, this,
                [this, i] { optRecountsCounter_Click(i); });
        connect(optRecountsLab[i], &QRadioButton::clicked, this, [this, i] { optRecountsLab_Click(i); });
    }
    connect(chkUseLatestLRV, &QCheckBox::toggled, this, &frmOptions::setChanged);
    for (QLineEdit* box : {txtCountsPerSet, txtInitialCounts, txtRecountPeriod, txtRecountsExcludeVal})
        connect(box, &QLineEdit::textChanged, this, &frmOptions::setChanged);
    connect(cmdPassword, &QPushButton::clicked, this, &frmOptions::CmdPassword_Click);
    connect(cmdPassOK, &QPushButton::clicked, this, &frmOptions::cmdPassOK_Click);
    connect(cmdPassCancel, &QPushButton::clicked, this, &frmOptions::cmdPassCancel_Click);
}

QWidget* frmOptions::buildDataEntryTab() {
    txtGraticule = textField("txtGraticule", 8);
    txtLabel = textField("txtLabel", 6);
    chkUseSlideID = checkBox("chkUseSlideID", QStringLiteral("&Use Slide ID:"));
    txtHS = textField("txtHS", 2);
    txtMS = textField("txtMS", 2);
    txtLS = textField("txtLS", 2);
    chkShowStatusCol = checkBox("chkShowStatusCol", QStringLiteral("&Show Status Column:"));
    chkShowCountMonth = checkBox("chkShowCountMonth", QStringLiteral("Sho&w Month Column:"));
    txtPromptPeriod = textField("txtPromptPeriod", 6);
    txtCountsPerSet = textField("txtCountsPerSet", 6);
    txtInitialCounts = textField("txtInitialCounts", 8);
    txtRecountPeriod = textField("txtRecountPeriod", 6);
    chkUseLatestLRV = checkBox("chkUseLatestLRV", QStringLiteral("Use Latest LR&V:"));

    auto* general = new QFormLayout;
    general->addRow(buddyLabel(QStringLiteral("G&raticule area (mm²):"), txtGraticule), txtGraticule);
    general->addRow(buddyLabel(QStringLiteral("&Count label:"), txtLabel), txtLabel);
    general->addRow(buddyLabel(QStringLiteral("&Prompt period:"), txtPromptPeriod), txtPromptPeriod);

    // The boxes fill their column, so that their check marks stand one above the other.
    auto* flags = new QVBoxLayout;
    for (QCheckBox* box : {chkUseSlideID, chkShowStatusCol, chkShowCountMonth, chkUseLatestLRV})
        flags->addWidget(box);

    auto* suitability = group("fraSuitability", QStringLiteral("Slide Suitability Limits"));
    auto* limits = new QFormLayout(suitability);
    limits->addRow(buddyLabel(QStringLiteral("&High density (%):"), txtHS), txtHS);
    limits->addRow(buddyLabel(QStringLiteral("&Medium density (%):"), txtMS), txtMS);
    limits->addRow(buddyLabel(QStringLiteral("&Low density (%):"), txtLS), txtLS);

    auto* reference = group("fraReference", QStringLiteral("Reference Values"));
    auto* sets = new QGridLayout(reference);
    sets->addWidget(buddyLabel(QStringLiteral("Counts in &inital data set:"), txtInitialCounts), 0, 0);
    sets->addWidget(txtInitialCounts, 0, 1);
    sets->addWidget(buddyLabel(QStringLiteral("Recalculate  &every "), txtRecountPeriod), 1, 0);
    sets->addWidget(txtRecountPeriod, 1, 1);
    sets->addWidget(new QLabel(QStringLiteral("counts")), 1, 2);
    sets->addWidget(buddyLabel(QStringLiteral("Recalculate  using most rece&nt "), txtCountsPerSet), 2, 0);
    sets->addWidget(txtCountsPerSet, 2, 1);
    sets->addWidget(new QLabel(QStringLiteral("counts")), 2, 2);

    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addLayout(general, 0, 0);
    grid->addLayout(flags, 0, 1);
    grid->addWidget(suitability, 1, 0);
    grid->addWidget(reference, 1, 1);
    return page;
}

QWidget* frmOptions::buildDatabaseTab() {
    txtPath = textField("txtPath", 100);
    txtArchivePath = textField("txtArchivePath", 100);
    cmdPassword = new QPushButton(QStringLiteral("&Change Password"));
    cmdPassword->setObjectName(QStringLiteral("cmdPassword"));

    fraPassword = group("fraPassword", QStringLiteral("Change Database Password"));
    txtCurrent = textField("txtCurrent", PasswordLength);
    txtNew = textField("txtNew", PasswordLength);
    txtRetypeNew = textField("txtRetypeNew", PasswordLength);
    for (QLineEdit* box : {txtCurrent, txtNew, txtRetypeNew}) {
        box->setEchoMode(QLineEdit::Password);
        box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    }
    cmdPassOK = new QPushButton(QStringLiteral("OK"));
    cmdPassOK->setObjectName(QStringLiteral("cmdPassOK"));
    cmdPassCancel = new QPushButton(QStringLiteral("Ca&ncel"));
    cmdPassCancel->setObjectName(QStringLiteral("cmdPassCancel"));
    auto* entries = new QFormLayout;
    entries->addRow(buddyLabel(QStringLiteral("C&urrent:"), txtCurrent), txtCurrent);
    entries->addRow(buddyLabel(QStringLiteral("&New:"), txtNew), txtNew);
    entries->addRow(buddyLabel(QStringLiteral("&Retype new:"), txtRetypeNew), txtRetypeNew);
    auto* passButtons = new QVBoxLayout;
    passButtons->addWidget(cmdPassOK);
    passButtons->addWidget(cmdPassCancel);
    passButtons->addStretch();
    auto* frame = new QHBoxLayout(fraPassword);
    frame->addLayout(entries);
    frame->addLayout(passButtons);
    fraPassword->hide();

    auto* folders = new QFormLayout;
    folders->addRow(buddyLabel(QStringLiteral("Data &path:"), txtPath), txtPath);
    folders->addRow(buddyLabel(QStringLiteral("D&efault archive data path:"), txtArchivePath),
                    txtArchivePath);
    txtPath->setMinimumWidth(320);

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(folders);
    layout->addWidget(cmdPassword, 0, Qt::AlignLeft);
    layout->addWidget(fraPassword);
    return page;
}

QWidget* frmOptions::buildGraphTab() {
    txtLtitle1 = textField("txtLtitle1", 100);
    txtRtitle1 = textField("txtRtitle1", 100);
    txtRTitle2 = textField("txtRTitle2", 100);
    txtUPVlabel = textField("txtUPVlabel", 12);
    txtLPVlabel = textField("txtLPVlabel", 12);
    txtUPVWlabel = textField("txtUPVWlabel", 12);
    txtLPVWlabel = textField("txtLPVWlabel", 12);
    txtMMlabel = textField("txtMMlabel", 12);
    chkCtitle = checkBox("chkCtitle", QStringLiteral("&Show date heading:"));
    chkFill = checkBox("chkFill", QStringLiteral("&Use fill colour:"));
    chkPrnColour = checkBox("chkPrnColour", QStringLiteral("P&rint in colour:"));
    chkJoin = checkBox("chkJoin", QStringLiteral(" &Join graph points:"));
    chkHML = checkBox("chkHML", QStringLiteral("Show &HML:"));

    auto* titles = group("fraTitles", QString());
    auto* titleRows = new QFormLayout(titles);
    titleRows->addRow(buddyLabel(QStringLiteral("&Company:"), txtLtitle1), txtLtitle1);
    titleRows->addRow(buddyLabel(QStringLiteral("Line &1 (r):"), txtRtitle1), txtRtitle1);
    titleRows->addRow(buddyLabel(QStringLiteral("Line &2 (r):"), txtRTitle2), txtRTitle2);

    auto* labels = group("fraLimitLabels", QStringLiteral("Limit Line Labels:"));
    auto* labelRows = new QFormLayout(labels);
    labelRows->addRow(buddyLabel(QStringLiteral("&PV (u):"), txtUPVlabel), txtUPVlabel);
    labelRows->addRow(buddyLabel(QStringLiteral("P&V (l):"), txtLPVlabel), txtLPVlabel);
    labelRows->addRow(buddyLabel(QStringLiteral("PV &warning (u):"), txtUPVWlabel), txtUPVWlabel);
    labelRows->addRow(buddyLabel(QStringLiteral("PV w&arning (l):"), txtLPVWlabel), txtLPVWlabel);
    labelRows->addRow(buddyLabel(QStringLiteral("&Modulised Mean:"), txtMMlabel), txtMMlabel);

    auto* flags = new QVBoxLayout;
    for (QCheckBox* box : {chkCtitle, chkFill, chkPrnColour, chkJoin, chkHML})
        flags->addWidget(box);
    flags->addStretch();

    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(titles, 0, 0, 1, 2);
    grid->addWidget(labels, 1, 0);
    grid->addLayout(flags, 1, 1);
    return page;
}

QWidget* frmOptions::buildRecountsTab() {
    const std::array<QString, 4> counterCaptions = {QString(), QStringLiteral("&Exclude recount"),
                                                    QStringLiteral("E&xclude original count"),
                                                    QStringLiteral("&Include all counts")};
    const std::array<QString, 4> labCaptions = {QString(), QStringLiteral("Ex&clude recount"),
                                                QStringLiteral("Exc&lude original count"),
                                                QStringLiteral("I&nclude all counts")};
    auto* counter = group("fraCounterRule", QStringLiteral("Counter rolling mean:"));
    auto* counterRows = new QVBoxLayout(counter);
    auto* lab = group("fraLabRule", QStringLiteral("Lab reference values:"));
    auto* labRows = new QVBoxLayout(lab);
    // Each group is its own set of choices; none is chosen until the settings or the user choose one.
    auto* counterGroup = new QButtonGroup(this);
    auto* labGroup = new QButtonGroup(this);
    for (int i = 1; i <= 3; ++i) {
        optRecountsCounter[i] = new QRadioButton(counterCaptions[i]);
        optRecountsCounter[i]->setObjectName(QStringLiteral("optRecountsCounter%1").arg(i));
        counterGroup->addButton(optRecountsCounter[i], i);
        counterRows->addWidget(optRecountsCounter[i]);
        optRecountsLab[i] = new QRadioButton(labCaptions[i]);
        optRecountsLab[i]->setObjectName(QStringLiteral("optRecountsLab%1").arg(i));
        labGroup->addButton(optRecountsLab[i], i);
        labRows->addWidget(optRecountsLab[i]);
    }
    chkPlotRecount = checkBox("chkPlotRecount", QStringLiteral("&Plot Recount"));
    counterRows->addWidget(chkPlotRecount, 0, Qt::AlignLeft);

    txtRecountsExcludeVal = textField("txtRecountsExcludeVal", 0);
    lblPVXval = buddyLabel(QStringLiteral("except &where PV> ±"), txtRecountsExcludeVal);
    lblPVXval->setObjectName(QStringLiteral("lblPVXval"));
    auto* bound = new QHBoxLayout;
    bound->addWidget(lblPVXval);
    bound->addWidget(txtRecountsExcludeVal);
    labRows->addLayout(bound);

    chkOrder = checkBox("chkOrder", QStringLiteral("&Allow entry of counts out of normal order:"));

    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(counter, 0, 0);
    grid->addWidget(lab, 0, 1);
    grid->addWidget(chkOrder, 1, 0, 1, 2, Qt::AlignLeft);
    return page;
}

void frmOptions::Form_Load() {
    try {
        ui::HourglassGuard hourglass;
        // The window keeps room for the password frame, which opens inside it.
        fraPassword->show();
        adjustSize();
        setFixedSize(sizeHint());
        fraPassword->hide();
        ui::centreOnScreen(this);
        LoadOptions();
        m_changed = false;
        m_currentTab = 1;
    } catch (...) {
        // Loading goes on past an error; LoadOptions reports its own.
    }
}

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
// comma would fail every later slide entry; left empty, there is no default area and a limit reads as
// 0, as at start-up), a prompt period that is not a whole number, a set size that is not a whole
// number of at least one count (the counts per set may be 0 or empty, for all counts) or beyond the
// setting's range, and a PV bound that is not a single-precision number.
QLineEdit* frmOptions::refusedEntry() const {
    if (!isEmpty(txtGraticule->text()) && !core::IsAboveZero(txtGraticule->text()))
        return txtGraticule;
    if (!isPromptPeriod(txtPromptPeriod->text()))
        return txtPromptPeriod;
    for (QLineEdit* limit : {txtHS, txtMS, txtLS})
        if (!isEmpty(limit->text()) && !core::IsZeroOrMore(limit->text()))
            return limit;
    if (!isWholeNumberFrom(txtInitialCounts, 1))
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

// The data folder is written with its separator.
QString frmOptions::writtenValue(const QString& value, const QString& key) {
    if (key != QLatin1String("Path"))
        return value;
    return text::trim(value).isEmpty() ? QString() : core::withSeparator(value);
}

bool frmOptions::isChanged(const QString& value, const QString& current, const QString& key) {
    return text::trim(writtenValue(value, key)) != text::trim(current);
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

void frmOptions::tabOpt_Click(int index) {
    try {
        if (index == m_currentTab || index < 1 || index > 4)
            return;
        m_pages->setCurrentWidget(fraTab[index]);
        m_currentTab = index;
        if (tabOpt->currentIndex() != index - 1)
            tabOpt->setCurrentIndex(index - 1);
    } catch (...) {
        // Switching tabs never reports anything.
    }
}

void frmOptions::cmdOK_Click() {
    if (QLineEdit* entry = refusedEntry()) {
        showTabOf(entry);
        core::RefuseEntry(entry);
        return;
    }
    QStringList unsaved;
    core::runSteps(core::place::frmOptions_cmdOK_Click, [&](core::Steps& step) {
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
            g_ModalFlag = ModalTrue;
    });
    if (g_ModalFlag == ModalTrue) {
        g_ModalFlag = ModalFalse;
        return;
    }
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
    if (event->key() == Qt::Key_Escape && !fraPassword->isHidden()) {
        cmdPassCancel_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmOptions::optRecountsCounter_Click(int index) {
    m_counterRule = index;
    chkPlotRecount->setEnabled(index == 3);
    if (index != 3)
        chkPlotRecount->setChecked(false);
    m_changed = true;
}

void frmOptions::optRecountsLab_Click(int index) {
    m_labRule = index;
    m_changed = true;
    lblPVXval->setEnabled(index == 3);
    txtRecountsExcludeVal->setEnabled(index == 3);
}

void frmOptions::CmdPassword_Click() {
    try {
        cmdPassword->hide();
        fraPassword->show();
        cmdOK->setDefault(false);
        cmdPassOK->setDefault(true);
        if (txtCurrent->isEnabled())
            txtCurrent->setFocus();
        txtCurrent->clear();
        txtNew->clear();
        txtRetypeNew->clear();
    } catch (...) {
        // Opening the frame never reports anything.
    }
}

void frmOptions::closePasswordFrame() {
    fraPassword->hide();
    cmdPassword->show();
    cmdPassOK->setDefault(false);
    cmdOK->setDefault(true);
}

void frmOptions::cmdPassCancel_Click() {
    try {
        closePasswordFrame();
    } catch (...) {
        // Closing the frame never reports anything.
    }
}

void frmOptions::cmdPassOK_Click() {
    bool stored = false;
    core::runSteps(core::place::frmOptions_cmdPassOK_Click, [&](core::Steps& step) {
        std::shared_ptr<db::Database> database;
        std::unique_ptr<db::Recordset> vals;
        if (!step([&] {
                database = db::Database::open(g_DatabasePath);
                vals = database->openRecordset(tbl::Vals, db::OpenKind::Table);
            }))
            return;
        for (QLineEdit* box : {txtCurrent, txtNew, txtRetypeNew})
            box->setText(text::ucase(box->text()));
        bool currentAccepted = false;
        // Without the one Vals row there is no password to check nor a place to store one.
        if (!step([&] {
                if (vals->eof())
                    throw err::AppError(err::NoCurrentRecord);
                currentAccepted =
                    core::PasswordMatches(vals->value(QStringLiteral("Pwd")), txtCurrent->text());
            }))
            return;
        if (!currentAccepted) {
            ui::beep();
            ui::msgBox(QStringLiteral("Current password incorrect, please re-enter"), ui::Buttons::OK,
                       ui::Icon::Critical, QStringLiteral("Error"));
            if (txtCurrent->isEnabled())
                txtCurrent->setFocus();
            return;
        }
        if (txtRetypeNew->text() != txtNew->text()) {
            ui::beep();
            ui::msgBox(QStringLiteral("Retyped password does not match new password, please re-enter"),
                       ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
            txtRetypeNew->clear();
            if (txtNew->isEnabled())
                txtNew->setFocus();
            return;
        }
        stored = step([&] {
            vals->edit();
            vals->setValue(QStringLiteral("Pwd"), core::PasswordDigest(txtNew->text()));
            vals->update();
            vals->close();
            database->close();
        });
    });
    if (!stored)
        return;
    ui::msgBox(QStringLiteral("Password updated!"), ui::Buttons::OK, ui::Icon::Exclamation,
               QStringLiteral("Change Password"));
    closePasswordFrame();
}
