#include "platform/grid/DataControl.h"

#include "platform/errors/AppError.h"
#include "platform/grid/ReadingWindow.h"
#include "platform/ui/Ui.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <optional>

namespace grid {

namespace {

// A reading shorter than this shows no window.
constexpr qint64 kShowReadingAfterMs = 300;

} // namespace

DataControl::DataControl(QObject* parent) : QObject(parent) {
    // Windows change the recordset straight; bound grids catch up before the program waits again.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &DataControl::sync);
}

// The control goes with its window, whose boxes and grids may be half destroyed by now: nothing is
// shown in them and nothing typed is stored (a closing window stores what was typed before it goes,
// and a refused edit could not be reported from here). Bound grids let go of the rows quietly.
DataControl::~DataControl() {
    m_pendingEdits.clear();
    emit releasing();
}

void DataControl::setDatabaseName(const QString& path) {
    if (path == m_path && m_database)
        return;
    m_path = path;
    m_database.reset();
}

void DataControl::setDatabase(std::shared_ptr<db::Database> database) {
    m_database = std::move(database);
    m_path = m_database ? m_database->path() : QString();
}

std::shared_ptr<db::Database> DataControl::database() const {
    return m_database;
}

void DataControl::setRecordSource(const QString& source, const QVariantList& params) {
    m_source = source;
    m_params = params;
}

void DataControl::setCaption(const QString& caption) {
    m_caption = caption;
    emit captionChanged();
}

void DataControl::openDatabase() {
    if (m_database)
        return;
    if (m_path.isEmpty())
        throw err::AppError(err::FileNotFound);
    m_database = db::Database::open(m_path);
}

void DataControl::addPendingEdit(QObject* owner, std::function<void()> store) {
    m_pendingEdits.append({owner, std::move(store)});
}

void DataControl::storePendingEdits() {
    for (const auto& [owner, store] : std::as_const(m_pendingEdits)) {
        if (owner)
            store();
    }
}

bool DataControl::refreshUnlessCancelled() {
    try {
        refresh();
    } catch (const err::AppError& e) {
        if (e.number() != err::UserInterrupt)
            throw;
        return false;
    }
    return true;
}

void DataControl::refresh() {
    storePendingEdits();
    std::unique_ptr<db::Recordset> rows;
    if (!m_source.isEmpty()) {
        openDatabase();
        std::unique_ptr<ReadingWindow> reading;
        QElapsedTimer clock;
        clock.start();
        db::ReadProgress progress;
        std::optional<ui::HourglassGuard> hourglass;
        if (m_readingParent) {
            hourglass.emplace();
            progress = [&] {
                if (!reading && clock.elapsed() >= kShowReadingAfterMs && m_readingParent) {
                    reading = std::make_unique<ReadingWindow>(m_readingParent);
                    reading->show();
                }
                // Only while the window stands in front of every other may the user act (on it alone).
                if (!reading)
                    return true;
                ui::doEvents();
                return !reading->cancelled();
            };
        }
        try {
            rows = m_database->openRecordset(m_source, m_kind, m_params, progress);
        } catch (const err::AppError& e) {
            if (e.number() == err::UserInterrupt) {
                m_source = m_rowsSource;
                m_params = m_rowsParams;
                setCaption(m_rowsCaption);
            }
            throw;
        }
        if (rows->recordCount() > 0)
            rows->moveFirst();
    }
    // The old rows live until the grids have let go of their readers over them.
    std::swap(rows, m_recordset);
    m_rowsSource = m_source;
    m_rowsParams = m_params;
    m_rowsCaption = m_caption;
    m_state = currentState();
    emit refreshed();
    emit repositioned();
}

bool DataControl::hasCurrentRecord() const {
    return m_recordset && m_recordset->recordCount() > 0 && !m_recordset->bof() && !m_recordset->eof();
}

DataControl::State DataControl::currentState() const {
    State state;
    if (!m_recordset)
        return state;
    try {
        state.rows = m_recordset->rowSetId();
        state.count = m_recordset->recordCount();
        state.writes = m_recordset->writeCount();
        state.lastModified = m_recordset->lastModified();
        if (hasCurrentRecord())
            state.current = m_recordset->bookmark();
    } catch (const std::exception&) {
        // A deleted current row has no bookmark; the next move tells.
    }
    return state;
}

void DataControl::sync() {
    const State state = currentState();
    if (state == m_state)
        return;
    const bool rowsDiffer = state.rows != m_state.rows || state.count != m_state.count ||
                            state.writes != m_state.writes || state.lastModified != m_state.lastModified;
    const bool moved = state.current != m_state.current;
    m_state = state;
    if (rowsDiffer)
        emit rowsChanged();
    if (moved)
        emit repositioned();
}

void DataControl::close() {
    storePendingEdits();
    m_recordset.reset();
    m_database.reset();
    m_state = State();
    emit refreshed();
    emit repositioned();
}

} // namespace grid
