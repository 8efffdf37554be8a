/*
 * Lays out four step buttons around a caption and turns a press into a move of the attached data
 * control's recordset. The move methods hand their step to go(), which checks for rows, asks
 * BeforeMove, runs the step and then syncs the data control. showState() draws the caption and the
 * buttons' enabled state, and the control's captionChanged and refreshed signals run it again. The
 * control is not owned: its pointer is cleared when it is destroyed or signals releasing.
 */
#include "platform/grid/DataNavigator.h"

#include "platform/grid/DataControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace grid {

DataNavigator::DataNavigator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DataNavigator"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto button = [&](const char* name, Qt::ArrowType arrow, const QString& tip,
                      void (DataNavigator::*step)(), bool edge) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setArrowType(arrow);
        b->setToolTip(tip);
        // Both left buttons share one arrow direction, as do both right ones, so the outer pair is
        // told apart by text.
        if (edge)
            b->setText(arrow == Qt::LeftArrow ? QStringLiteral("|<") : QStringLiteral(">|"));
        b->setToolButtonStyle(edge ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        // Taking the focus ends a cell's edit before the grid moves.
        b->setFocusPolicy(Qt::StrongFocus);
        connect(b, &QToolButton::clicked, this, step);
        return b;
    };
    cmdFirst = button("cmdFirst", Qt::LeftArrow, tr("First record"), &DataNavigator::moveFirst, true);
    cmdPrevious =
        button("cmdPrevious", Qt::LeftArrow, tr("Previous record"), &DataNavigator::movePrevious, false);
    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setFrameShape(QFrame::Panel);
    lblCaption->setFrameShadow(QFrame::Sunken);
    lblCaption->setIndent(4);
    cmdNext = button("cmdNext", Qt::RightArrow, tr("Next record"), &DataNavigator::moveNext, false);
    cmdLast = button("cmdLast", Qt::RightArrow, tr("Last record"), &DataNavigator::moveLast, true);
    layout->addWidget(cmdFirst);
    layout->addWidget(cmdPrevious);
    layout->addWidget(lblCaption, 1);
    layout->addWidget(cmdNext);
    layout->addWidget(cmdLast);
    showState();
}

void DataNavigator::setDataSource(DataControl* data) {
    // Old connections go first; setting the same control twice would otherwise run showState()
    // twice per signal.
    if (m_data)
        disconnect(m_data, nullptr, this, nullptr);
    m_data = data;
    if (data) {
        connect(data, &DataControl::captionChanged, this, &DataNavigator::showState);
        connect(data, &DataControl::refreshed, this, &DataNavigator::showState);
        connect(data, &QObject::destroyed, this, [this] { setDataSource(nullptr); });
        connect(data, &DataControl::releasing, this, [this] {
            disconnect(m_data, nullptr, this, nullptr);
            m_data = nullptr;
        });
    }
    showState();
}

void DataNavigator::showState() {
    lblCaption->setText(m_data ? m_data->caption() : QString());
    // A null source, a null recordset and zero rows all disable the buttons; at the first or last
    // record they stay enabled, because the steps stop there themselves.
    const bool rows = m_data && m_data->recordset() && m_data->recordset()->recordCount() > 0;
    for (QToolButton* b : {cmdFirst, cmdPrevious, cmdNext, cmdLast})
        b->setEnabled(rows);
}

void DataNavigator::go(const std::function<void()>& step) {
    db::Recordset* rs = m_data ? m_data->recordset() : nullptr;
    if (!rs || rs->recordCount() == 0)
        return;
    if (BeforeMove && !BeforeMove())
        return;
    try {
        step();
    } catch (const std::exception&) {
        // A move that cannot be made (the rows went away) leaves the record where it was.
    }
    m_data->sync();
}

void DataNavigator::moveFirst() {
    go([this] { m_data->recordset()->moveFirst(); });
}

void DataNavigator::moveLast() {
    go([this] { m_data->recordset()->moveLast(); });
}

void DataNavigator::movePrevious() {
    go([this] {
        db::Recordset* rs = m_data->recordset();
        rs->movePrevious();
        // From the first record the step lands on bof, and moveFirst() brings the record back.
        if (rs->bof())
            rs->moveFirst();
    });
}

void DataNavigator::moveNext() {
    go([this] {
        db::Recordset* rs = m_data->recordset();
        rs->moveNext();
        // With three records and the last one current, moveNext() reaches eof and moveLast()
        // returns to the third.
        if (rs->eof())
            rs->moveLast();
    });
}

} // namespace grid
