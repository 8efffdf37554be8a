#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

class QCheckBox;
class QLineEdit;

namespace grid {

class DataControl;

// A line edit or check box bound to a field of a data control's current record: it shows the field
// of the row the control stands on, and what the user changes is stored in that row before the
// control moves to another row, runs its query again or closes (or when store() is called). A line
// edit's text is read as the field's type reads typed text (setTypedValue): an empty one stores Null, and
// what the column cannot hold is refused with the column's name, the text staying in the box. Without a
// current record the box is empty and disabled.
class BoundField : public QObject {
    Q_OBJECT
public:
    BoundField(DataControl* data, const QString& field, QLineEdit* box);
    BoundField(DataControl* data, const QString& field, QCheckBox* box);

    // Writes a pending edit into the current record; throws err::AppError when the field or the row
    // refuses it, leaving the row as it was.
    void store();
    bool pending() const { return m_pending; }

private:
    void bind();
    void show();

    DataControl* m_data;
    QString m_field;
    QPointer<QLineEdit> m_edit;
    QPointer<QCheckBox> m_check;
    bool m_pending = false;
};

} // namespace grid
