#pragma once

#include "platform/db/Database.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>

namespace db {

// A bookmark: identifies one row of a recordset and of its clones. Empty when there is none.
using Bookmark = QByteArray;

enum class EditMode { None, Edit, AddNew };

// Rows of a table or a query, read into memory with their base table and rowid. Edit/Update writes
// one UPDATE ... WHERE rowid=?, AddNew/Update an INSERT, Delete a DELETE. Field names are matched
// without regard to case. Errors: no current row 3021, unknown field 3265, column rules 6/3163/13.
class Recordset {
public:
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    std::shared_ptr<Database> database() const;
    QString source() const;
    // The query that reads the rows afresh in their order here (a table's in stored order) and the
    // values of its ? placeholders: a forward-only read of the same rows (RowReader) keeps none of them.
    QString statement() const;
    QVariantList statementParams() const;

    // Fields of the current row (or of the pending row while editing).
    int fieldCount() const;
    QString fieldName(int i) const;
    int fieldIndex(const QString& name) const; // -1 when missing
    bool hasField(const QString& name) const;
    FieldType fieldType(int i) const;
    bool fieldUpdatable(int i) const;
    // The column a field is stored in, as "Table.Column"; the field's name when it is computed.
    QString fieldColumn(int i) const;
    QVariant value(const QString& field) const;
    QVariant value(int i) const;
    void setValue(const QString& field, const QVariant& v);
    void setValue(int i, const QVariant& v);

    void addNew();
    void edit();
    void update(); // writes the pending row; it keeps its place (AddNew: current row unchanged)
    void cancelUpdate();
    // The deleted row stays current until the next move. In a join the row goes from the table that
    // gives the recordset most of its fields.
    void deleteRow();
    EditMode editMode() const;

    void moveFirst(); // error 3021 when there are no rows
    void moveLast();
    void moveNext();
    void movePrevious();
    void move(int rows);
    bool bof() const;
    bool eof() const;
    int recordCount() const;
    int absolutePosition() const; // -1 at BOF/EOF
    void setAbsolutePosition(int pos);

    Bookmark bookmark() const; // error 3021 without a current row
    void setBookmark(const Bookmark& b);
    Bookmark lastModified() const;            // the row last added or changed
    std::unique_ptr<Recordset> clone() const; // own cursor over the same rows, on the first row
    void requery(); // reads the rows again; bookmarks of the old rows are no longer valid
    // Names the rows the recordset holds (shared with its clones); Requery reads rows under a new name.
    quint32 rowSetId() const;
    // How often rows were written (Update, Delete) through this recordset and its clones since the
    // rows were read: a change of it tells a view that some row holds other values.
    quint64 writeCount() const;

    // Criteria are SQL expressions over the row's fields, evaluated by SQLite ("year(DateCounted)=2021
    // and WeekNo=5"). Params bind ? placeholders in the criteria. Without a match NoMatch is set and
    // the current row stays where it was.
    void findFirst(const QString& criteria, const QVariantList& params = {});
    void findLast(const QString& criteria, const QVariantList& params = {});
    void findNext(const QString& criteria, const QVariantList& params = {});
    void findPrevious(const QString& criteria, const QVariantList& params = {});
    bool noMatch() const;

    // Table recordsets: choose an index by name, then Seek with "=", "<", "<=", ">", ">=".
    void setIndex(const QString& name);
    QString index() const;
    // "=" finds the first of equal keys in index order, "<" and "<=" the last row that satisfies the
    // comparison; text keys compare without regard to case. Without a match the recordset is at EOF.
    void seek(const QString& op, const QVariantList& keys);

    void close();

private:
    Recordset();
    struct Impl;
    std::unique_ptr<Impl> d;
    friend class Database;
};

} // namespace db
