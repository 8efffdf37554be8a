#pragma once

#include "platform/db/Recordset.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <memory>

namespace grid {

// A data control: a data file, a record source (SQL text or a table name, with parameters for its ?
// placeholders) and the recordset that refresh() makes of it. Windows read and write the current
// record through recordset(); grids bound to the control follow its current record and show its
// rows. Changes made straight through the recordset (moves, edits, additions, deletions) are noticed
// each time the event loop falls idle, or at once by sync().
class DataControl : public QObject {
    Q_OBJECT
public:
    explicit DataControl(QObject* parent = nullptr);
    ~DataControl() override;

    // The data file, opened at the next refresh. Replaces a database given by setDatabase.
    void setDatabaseName(const QString& path);
    void setDatabase(std::shared_ptr<db::Database> database);
    // The open database; null until a refresh opened it (or setDatabase gave it).
    std::shared_ptr<db::Database> database() const;

    void setRecordSource(const QString& source, const QVariantList& params = {});
    // How refresh opens the record source: db::OpenKind::Auto unless set (Keyset where it may be a whole
    // table).
    void setOpenKind(db::OpenKind kind) { m_kind = kind; }
    // A refresh that reads a large result into its temporary store (a Keyset of a query that cannot be
    // keyed) shows, over this window, that it is reading, with Cancel: Cancel stops the refresh with
    // error 18 and the control keeps the rows it had. Without a window such a refresh cannot be stopped.
    void setReadingWindowParent(QWidget* parent) { m_readingParent = parent; }
    QString recordSource() const { return m_source; }
    QVariantList recordSourceParams() const { return m_params; }

    // The text the control shows to name its rows (the data grid names the table).
    void setCaption(const QString& caption);
    QString caption() const { return m_caption; }

    // Runs the record source afresh; the first row becomes current. On failure (err::AppError) the
    // control keeps the rows it had; when the user cancelled the reading (error 18) also the record
    // source and caption of those rows.
    void refresh();
    // refresh() where Cancel is an answer, not a failure: false when the user cancelled the reading.
    bool refreshUnlessCancelled();
    // Null before the first successful refresh. Replaced by every refresh: do not keep the pointer.
    db::Recordset* recordset() const { return m_recordset.get(); }
    // True while the recordset is on a row (not at BOF/EOF, not empty).
    bool hasCurrentRecord() const;

    // Controls bound to the current record (BoundField) keep an edit pending until the control moves to
    // another row, runs its query again or closes: store is called first then (and by
    // storePendingEdits). A failing store throws err::AppError and the move does not happen.
    void addPendingEdit(QObject* owner, std::function<void()> store);
    void storePendingEdits();

    // Compares the recordset with what bound grids were last told and tells them what changed.
    void sync();
    // Drops the recordset and the database.
    void close();

signals:
    void refreshed();    // a new recordset: rows and fields may all differ
    void rowsChanged();  // rows were added, deleted or changed through the recordset
    void repositioned(); // the current record moved (also after refreshed and rowsChanged)
    void captionChanged();
    // The control is being destroyed: bound controls drop it without showing anything, for the
    // widgets they would write into may be going too.
    void releasing();

private:
    struct State {
        quint32 rows = 0; // the recordset's row set: a Requery replaces every row
        int count = -1;
        quint64 writes = 0;
        db::Bookmark current; // bookmarks, not positions: a position costs a walk over the rows
        db::Bookmark lastModified;
        bool operator==(const State&) const = default;
    };
    State currentState() const;
    void openDatabase();

    QString m_path;
    std::shared_ptr<db::Database> m_database;
    QString m_source;
    QVariantList m_params;
    db::OpenKind m_kind = db::OpenKind::Auto;
    QPointer<QWidget> m_readingParent;
    QString m_caption;
    std::unique_ptr<db::Recordset> m_recordset;
    // What the rows shown were read from, and their caption.
    QString m_rowsSource;
    QVariantList m_rowsParams;
    QString m_rowsCaption;
    State m_state;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_pendingEdits;
};

} // namespace grid
