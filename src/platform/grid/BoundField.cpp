/*
 * Keeps a box and one field of the control's current row in step. User input only sets m_pending;
 * the control later calls store() through its list of pending edits, and its repositioned signal
 * calls show(), which leaves a box with a pending edit alone.
 */
#include "platform/grid/BoundField.h"

#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/TypedValue.h"
#include "platform/text/Text.h"

#include <QCheckBox>
#include <QLineEdit>

namespace grid {

BoundField::BoundField(DataControl* data, const QString& field, QLineEdit* box)
    : QObject(box), m_data(data), m_field(field), m_edit(box) {
    // textEdited, unlike textChanged, is not emitted for setText(), so show() filling the box
    // marks nothing as pending.
    connect(box, &QLineEdit::textEdited, this, [this] { m_pending = true; });
    bind();
}

BoundField::BoundField(DataControl* data, const QString& field, QCheckBox* box)
    : QObject(box), m_data(data), m_field(field), m_check(box) {
    connect(box, &QCheckBox::clicked, this, [this] { m_pending = true; });
    bind();
}

void BoundField::bind() {
    m_data->addPendingEdit(this, [this] { store(); });
    connect(m_data, &DataControl::repositioned, this, [this] { show(); });
    show();
}

void BoundField::show() {
    // A refused edit stays in the box until the user changes it or leaves the window.
    if (m_pending)
        return;
    const bool onRow = m_data->hasCurrentRecord();
    const QVariant value = onRow ? m_data->recordset()->value(m_field) : QVariant();
    if (m_edit) {
        m_edit->setText(text::general(value));
        m_edit->setEnabled(onRow);
    }
    if (m_check) {
        // Null is tested first, so it shows as unticked and never reaches cBool.
        m_check->setChecked(!text::isNull(value) && text::cBool(value));
        m_check->setEnabled(onRow);
    }
}

void BoundField::store() {
    if (!m_pending || !m_data->hasCurrentRecord())
        return;
    db::Recordset& row = *m_data->recordset();
    const int field = row.fieldIndex(m_field);
    if (field < 0)
        throw err::AppError(err::ItemNotFound);
    row.edit();
    try {
        if (m_check)
            row.setValue(field, m_check->isChecked());
        else
            setTypedValue(row, field, m_edit ? m_edit->text() : QString());
        row.update();
    } catch (...) {
        // Ends the edit begun above; the rethrow skips the reset of m_pending, so the next store()
        // tries the same input again.
        row.cancelUpdate();
        throw;
    }
    m_pending = false;
}

} // namespace grid
