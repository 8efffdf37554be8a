/*
 * Edits one comment, either the Comment field of a record the opener stands on or the text of a
 * comment box in the opener's window. Both constructors build the controls and then load the
 * caption and text according to g_Mode, so g_Mode must be set before and stay the same until the
 * window closes, since OK reads it again. m_changed tells whether the text was edited; without a
 * change OK closes without writing. A changed record comment goes through storeInRecord, a held
 * one straight back into the box.
 */
#include "core/windows/FrmComments.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

const QString CommentField = QStringLiteral("Comment");

bool isSetCommentMode() {
    return g_Mode == Mode::HeldSetComment;
}

// A Null value adds nothing to a caption; numbers show in their general form.
QString captionPart(const db::Recordset& record, const QString& field) {
    return text::general(record.value(field));
}

// A null pointer or a widget of another class reads as empty text, as the casts give null for
// both.
QString textOfBox(const QWidget* box) {
    if (auto* line = qobject_cast<const QLineEdit*>(box))
        return line->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(box))
        return plain->toPlainText();
    if (auto* rich = qobject_cast<const QTextEdit*>(box))
        return rich->toPlainText();
    return {};
}

// Does nothing for a null pointer or a widget that is none of the three classes.
void setTextOfBox(QWidget* box, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(box))
        line->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        plain->setPlainText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(box))
        rich->setPlainText(text);
}

} // namespace

// A null record is not refused here: the steps of Form_Load raise NoCurrentRecord for it, inside
// runSteps.
FrmComments::FrmComments(db::Recordset* record, QWidget* parent) : QDialog(parent), m_record(record) {
    buildControls();
    Form_Load();
}

// m_record stays null with this constructor, so it only works in HeldSetComment mode; in another
// mode the load steps would raise NoCurrentRecord.
FrmComments::FrmComments(QWidget* setComment, const QString& slideNoCaption, const QString& setNoCaption,
                         QWidget* parent)
    : QDialog(parent), m_setComment(setComment), m_slideNoCaption(slideNoCaption),
      m_setNoCaption(setNoCaption) {
    buildControls();
    Form_Load();
}

void FrmComments::buildControls() {
    setObjectName(QStringLiteral("FrmComments"));
    setWindowTitle(QStringLiteral("Comments"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    txtComment = new QPlainTextEdit(Frame1);
    txtComment->setObjectName(QStringLiteral("txtComment"));
    txtComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtComment->setTabChangesFocus(true);
    // Needed for eventFilter: the box would otherwise take Enter as a new line.
    txtComment->installEventFilter(this);
    auto* frameLayout = new QVBoxLayout(Frame1);
    frameLayout->addWidget(txtComment);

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
    layout->addWidget(Frame1);
    layout->addLayout(buttons);
    resize(420, 260);
    setFixedSize(size());
    setTabOrder(txtComment, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    // This signal also comes when the program fills the box, which is why Form_Load clears
    // m_changed as its last act.
    connect(txtComment, &QPlainTextEdit::textChanged, this, &FrmComments::txtComment_Change);
    connect(cmdOK, &QPushButton::clicked, this, &FrmComments::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &FrmComments::cmdCancel_Click);
    core::AddHelpKey(this);
}

QString FrmComments::captionOfRecord() const {
    if (!m_record)
        throw err::AppError(err::NoCurrentRecord);
    const db::Recordset& r = *m_record;
    if (g_Mode == Mode::SlideComment)
        return QStringLiteral("Comments - Slide No ") + captionPart(r, QStringLiteral("SlideNo"));
    if (g_Mode == Mode::SetComment) {
        const QVariant setNo = r.value(QStringLiteral("SetNo"));
        // A set number that is missing, Null, zero or negative is the initial set. Slide 12 with
        // SetNo 0 gives "Comments - Slide No: 12, Set: Initial"; with SetNo 2 it ends in "Set: 2".
        const bool laterSet = setNo.isValid() && !setNo.isNull() && text::cDbl(setNo) > 0;
        return QStringLiteral("Comments - Slide No: ") + captionPart(r, QStringLiteral("SlideNo")) +
               QStringLiteral(", Set: ") + (laterSet ? text::general(setNo) : QStringLiteral("Initial"));
    }
    if (g_Mode == Mode::TestSlideComment)
        return QStringLiteral("Comments - Test Slide ") + captionPart(r, QStringLiteral("SlideID"));
    if (g_Mode == Mode::CountComment)
        return QStringLiteral("Comments - Count Data");
    if (g_Mode == Mode::RecountComment)
        return QStringLiteral("Comments - Recount Data, Sample: ") +
               captionPart(r, QStringLiteral("SampleID"));
    if (g_Mode == Mode::SchemeComment)
        return QStringLiteral("Comments - Scheme: ") + captionPart(r, QStringLiteral("Name"));
    if (g_Mode == Mode::TrendComment)
        return QStringLiteral("Comments - Trend Data ");
    // A mode without a caption of its own keeps the title from buildControls.
    return windowTitle();
}

void FrmComments::Form_Load() {
    {
        ui::HourglassGuard hourglass;
        ui::centreOnScreen(this);
        core::runSteps(core::place::FrmComments_Form_Load, [&](core::Steps& step) {
            if (isSetCommentMode()) {
                step([&] {
                    setWindowTitle(QStringLiteral("Comments - Slide No: ") + m_slideNoCaption +
                                   QStringLiteral(", Set: ") + m_setNoCaption);
                    txtComment->setPlainText(textOfBox(m_setComment));
                });
                // Leaves only the steps, not Form_Load, so m_changed is still cleared below.
                return;
            }
            step([&] { setWindowTitle(captionOfRecord()); });
            step([&] {
                if (!m_record)
                    throw err::AppError(err::NoCurrentRecord);
                const QVariant comment = m_record->value(CommentField);
                txtComment->setPlainText(comment.isNull() ? QString() : comment.toString());
            });
        });
    }
    // Filling the box is not a change by the user.
    m_changed = false;
}

// OK is the window's default button, so Enter presses it even while typing the comment; Ctrl+Enter
// starts a new line of the comment.
bool FrmComments::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtComment && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Any combination with Ctrl counts as a new line; Shift+Enter, like plain Enter,
            // presses OK. Returning true keeps the box from adding its own line break.
            if (key->modifiers() & Qt::ControlModifier)
                txtComment->insertPlainText(QStringLiteral("\n"));
            else
                cmdOK->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmComments::txtComment_Change() {
    m_changed = true;
}

void FrmComments::storeInRecord() {
    // The box gives LF line breaks; stored comments keep the CR LF of every other comment in the file.
    const QString typed = text::withCrLf(txtComment->toPlainText());
    // A comment of spaces only is no comment; anything else is kept exactly as typed.
    const QVariant comment = text::trim(typed).isEmpty() ? QVariant() : QVariant(typed);
    // The record has to be put in edit mode before the field is set, and update writes it. The
    // comment was worked out beforehand, so the steps only touch the record.
    const core::Outcome outcome =
        core::runSteps(core::place::FrmComments_cmdOK_Click, [&](core::Steps& step) {
            step([&] {
                if (!m_record)
                    throw err::AppError(err::NoCurrentRecord);
                m_record->edit();
            });
            step([&] { m_record->setValue(CommentField, comment); });
            step([&] { m_record->update(); });
        });
    // An edit that was not written must not stay pending on the opener's record.
    if (m_record && m_record->editMode() != db::EditMode::None)
        m_record->cancelUpdate();
    // After an aborted run the window stays open with the typed text and m_changed still set, so
    // OK can be pressed again to retry.
    if (!outcome.aborted)
        accept();
}

void FrmComments::cmdOK_Click() {
    // Keeps an untouched comment exactly as stored: the trip through the box could otherwise
    // rewrite its line breaks or turn spaces into Null.
    if (!m_changed) {
        accept();
        return;
    }
    if (isSetCommentMode()) {
        // The text goes back with the box's LF line breaks and without the spaces-only rule; those
        // conversions belong to storing in a record.
        setTextOfBox(m_setComment, txtComment->toPlainText());
        accept();
        return;
    }
    storeInRecord();
}

void FrmComments::cmdCancel_Click() {
    reject();
}

void ShowCommentEditor(Mode mode, db::Recordset* currentRecord, QWidget* parent) {
    if (!currentRecord && mode != Mode::HeldSetComment) {
        ui::msgBox(QStringLiteral("No row is chosen, so there is nothing to write comments on. Click the row "
                                  "first."),
                   ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Comments"));
        return;
    }
    try {
        // Has to come before the editor is built, because its constructor picks caption and text
        // by g_Mode. The mode is left set afterwards.
        g_Mode = mode;
        FrmComments editor(currentRecord, parent);
        ui::showModal(&editor);
    } catch (const std::exception&) {
        // The editor reports its own failures.
    }
}
