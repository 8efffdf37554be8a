#pragma once

#include <QDialog>
#include <QString>

enum class Mode;

class QFrame;
class QPlainTextEdit;
class QPushButton;

namespace db {
class Recordset;
}

// The comment editor. g_Mode tells which comment it edits: one of the record modes (SlideComment,
// SetComment, TestSlideComment, CountComment, RecountComment, SchemeComment, TrendComment), the
// Comment of the opener's current record; or HeldSetComment, the set comment that the slide set
// window holds until it saves the set.
// The opener shows it modally; OK stores a changed comment, Cancel and the close box store nothing.
class FrmComments : public QDialog {
    Q_OBJECT
public:
    // Record modes: record is the opener's recordset standing on the record to annotate. It stays
    // the opener's; the editor only edits and updates that record.
    explicit FrmComments(db::Recordset* record, QWidget* parent = nullptr);
    // HeldSetComment: setComment is the slide set window's comment box (QLineEdit, QPlainTextEdit or
    // QTextEdit); the captions are those of its slide number and set labels.
    FrmComments(QWidget* setComment, const QString& slideNoCaption, const QString& setNoCaption,
                QWidget* parent = nullptr);

    QFrame* Frame1 = nullptr;
    QPlainTextEdit* txtComment = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void txtComment_Change();
    QString captionOfRecord() const;
    void storeInRecord();

    db::Recordset* m_record = nullptr;
    QWidget* m_setComment = nullptr;
    QString m_slideNoCaption;
    QString m_setNoCaption;
    bool m_changed = false;
};

// A register's Comments command: sets g_Mode, shows the editor modally on the register's current
// record (nullptr when it has none) and releases it. The editor reports its own failures.
void ShowCommentEditor(Mode mode, db::Recordset* currentRecord, QWidget* parent);
