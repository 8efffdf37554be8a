// The Options window's four tabs: their controls and how they are laid out.

#include "admin/frmOptions.h"

#include "core/procedures/Procedures.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// Counted in characters and shared by the three password boxes, so a new password can be typed
// again in full as the current one.
constexpr int PasswordLength = 20;

// The most characters a field takes while the user types. A longer value loaded from the settings is
// shown and kept whole (a plain length limit would cut it, and OK would then store the cut value);
// typing can only shorten it.
class TypingLimit : public QValidator {
public:
    // The box is also the validator's parent, so Qt deletes the validator with it and m_box needs
    // no clearing.
    TypingLimit(QLineEdit* box, int limit) : QValidator(box), m_box(box), m_limit(limit) {}
    // Only the length is tested, not the content: with a limit of 8, an empty entry and one of 8
    // characters are both Acceptable, and so is "abc" in a number field. Whether the content can
    // be used is decided in refusedEntry.
    State validate(QString& input, int&) const override {
        return input.size() <= m_limit || input.size() < m_box->text().size() ? Acceptable : Invalid;
    }

private:
    const QLineEdit* m_box;
    int m_limit;
};

// The ampersand in a caption marks its Alt key, which a QLabel honours only when it has a buddy;
// the key then moves the focus to that control. The control must therefore exist before its label
// is made.
QLabel* buddyLabel(const QString& caption, QWidget* buddy) {
    auto* label = new QLabel(caption);
    label->setBuddy(buddy);
    return label;
}

// Made without a parent; the layout that later takes the box supplies one. An empty caption gives
// a frame with no title, as for fraTitles.
QGroupBox* group(const char* name, const QString& caption) {
    auto* box = new QGroupBox(caption);
    box->setObjectName(QLatin1String(name));
    return box;
}

} // namespace

// A maxLength of 0 means neither a typing limit nor a width cap, as txtRecountsExcludeVal needs. A
// limit of 8 gets both, while one of 12 gets the typing limit but keeps the layout's width.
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

// Controls are created first and arranged afterwards, since the labels need their buddies. The
// page is returned without a parent, so the caller must place it. LoadOptions and options() reach
// into the controls of all four tabs, so every builder has to run before either of them.
QWidget* frmOptions::buildDataEntryTab() {
    txtGraticule = textField("txtGraticule", 8);
    txtLabel = textField("txtLabel", 6);
    chkUseSlideID = checkBox("chkUseSlideID", QStringLiteral("&Use Slide ID:"));
    // Two characters leave room for whole percentages up to 99. The low end is checked in
    // refusedEntry, which refuses a limit that is not a number of zero or more.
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

    // This layout has no widget of its own yet. Adding it to the page's grid below gives its
    // labels and fields the page as their parent.
    auto* general = new QFormLayout;
    general->addRow(buddyLabel(QStringLiteral("G&raticule area (mm²):"), txtGraticule), txtGraticule);
    general->addRow(buddyLabel(QStringLiteral("&Count label:"), txtLabel), txtLabel);
    general->addRow(buddyLabel(QStringLiteral("&Prompt period:"), txtPromptPeriod), txtPromptPeriod);

    // The boxes fill their column, so that their check marks stand one above the other.
    auto* flags = new QVBoxLayout;
    for (QCheckBox* box : {chkUseSlideID, chkShowStatusCol, chkShowCountMonth, chkUseLatestLRV})
        flags->addWidget(box);

    auto* suitability = group("fraSuitability", QStringLiteral("Slide Suitability Limits"));
    // Constructing the layout on the group box installs it there, so the rows added to it become
    // children of the box and move with it.
    auto* limits = new QFormLayout(suitability);
    limits->addRow(buddyLabel(QStringLiteral("&High density (%):"), txtHS), txtHS);
    limits->addRow(buddyLabel(QStringLiteral("&Medium density (%):"), txtMS), txtMS);
    limits->addRow(buddyLabel(QStringLiteral("&Low density (%):"), txtLS), txtLS);

    auto* reference = group("fraReference", QStringLiteral("Reference Values"));
    auto* sets = new QGridLayout(reference);
    // The grid has three columns: caption, field and the closing word "counts". The first row
    // needs no closing word and leaves its third cell empty.
    sets->addWidget(buddyLabel(QStringLiteral("Counts in &inital data set:"), txtInitialCounts), 0, 0);
    sets->addWidget(txtInitialCounts, 0, 1);
    sets->addWidget(buddyLabel(QStringLiteral("Recalculate  &every "), txtRecountPeriod), 1, 0);
    sets->addWidget(txtRecountPeriod, 1, 1);
    // A plain label, since the caption in column 0 already carries the field's Alt key.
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

// The password button and the password frame sit one below the other on this page and take turns:
// CmdPassword_Click hides the button and shows the frame, and closePasswordFrame swaps them back.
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
        // The style property takes the masking character as a Unicode number; 42 is the asterisk.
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
    // The stretch takes the spare height, keeping the two buttons together at the top beside the
    // three entries.
    passButtons->addStretch();
    auto* frame = new QHBoxLayout(fraPassword);
    frame->addLayout(entries);
    frame->addLayout(passButtons);
    // A widget hidden explicitly stays hidden when its parent is shown, so the frame does not
    // appear with the page but waits for CmdPassword_Click.
    fraPassword->hide();

    auto* folders = new QFormLayout;
    folders->addRow(buddyLabel(QStringLiteral("Data &path:"), txtPath), txtPath);
    folders->addRow(buddyLabel(QStringLiteral("D&efault archive data path:"), txtArchivePath),
                    txtArchivePath);
    txtPath->setMinimumWidth(320);

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(folders);
    // Without the alignment the button would be stretched across the whole page.
    layout->addWidget(cmdPassword, 0, Qt::AlignLeft);
    layout->addWidget(fraPassword);
    return page;
}

// The eight text fields hold entries of g_Headings, whose indices skip some numbers: txtRtitle1 is
// entry 1, txtRTitle2 is entry 3 and txtUPVlabel is entry 6. A field added here also needs its
// line in LoadOptions and in options() to be loaded and saved.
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
    // Keeps the check boxes together at the top when the label group beside them is taller.
    flags->addStretch();

    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    // The titles span both columns, giving their long entries the full width of the page.
    grid->addWidget(titles, 0, 0, 1, 2);
    grid->addWidget(labels, 1, 0);
    grid->addLayout(flags, 1, 1);
    return page;
}

QWidget* frmOptions::buildRecountsTab() {
    // Slot 0 is an empty filler so that a caption's index equals the mode number: mode 2 is
    // "E&xclude original count" in slot 2. The captions must stay in this order, because the saved
    // numbers refer to it.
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
    // Runs from 1 to 3 to match the modes LoadOptions accepts; slot 0 of both button arrays is not
    // filled here and must not be used.
    for (int i = 1; i <= 3; ++i) {
        optRecountsCounter[i] = new QRadioButton(counterCaptions[i]);
        optRecountsCounter[i]->setObjectName(QStringLiteral("optRecountsCounter%1").arg(i));
        // The button's id is the mode number too, the same number LoadOptions passes to
        // optRecountsCounter_Click.
        counterGroup->addButton(optRecountsCounter[i], i);
        counterRows->addWidget(optRecountsCounter[i]);
        optRecountsLab[i] = new QRadioButton(labCaptions[i]);
        optRecountsLab[i]->setObjectName(QStringLiteral("optRecountsLab%1").arg(i));
        labGroup->addButton(optRecountsLab[i], i);
        labRows->addWidget(optRecountsLab[i]);
    }
    chkPlotRecount = checkBox("chkPlotRecount", QStringLiteral("&Plot Recount"));
    // Placed under the counter choices because it depends on them: LoadOptions unticks and
    // disables it unless the counter rule is 3, "Include all counts".
    counterRows->addWidget(chkPlotRecount, 0, Qt::AlignLeft);

    txtRecountsExcludeVal = textField("txtRecountsExcludeVal", 0);
    // Unlike the other captions, this one is kept in a member and given an object name, so it can
    // be reached after the tab is built.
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
    // Spans both columns, while the left alignment keeps the box at its natural width, with the
    // check mark next to its caption.
    grid->addWidget(chkOrder, 1, 0, 1, 2, Qt::AlignLeft);
    return page;
}
