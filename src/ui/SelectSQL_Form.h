// The query dialog of the table-selection step: the user names a SELECT query, writes
// it (helped by the table-name and field dialogs), runs it once against the source and
// sees the result, and can apply only a text that ran as it stands.
//
// TMyDBGrid is the result grid: it shows the first rows of an open result (at most
// kRowLimit; a line under it says when the result has more), memo fields with their
// whole text. It copies the rows it shows and never keeps the cursor.
//
// TSelectSQL_Form: one shared instance, made on first use and freed when the
// application quits; every use resets it on show. During a use it borrows the source
// connection and the table list. The test result's cursor is closed as soon as its rows
// are read, so the connection is free for the next statement (a MySQL streaming cursor
// blocks the connection while it is open). User-interface thread.
#pragma once

#include <QDialog>
#include <QString>
#include <QTableView>

#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace kelvane {

class IDBConnection;
class TTableMetadataList;
class TResultRowsModel;

namespace pack {
class Statement;
}

inline const QString kSelectSQLSection = QStringLiteral("SelectSQLForm");

class TMyDBGrid : public QTableView {
    Q_OBJECT
public:
    // The most rows the grid reads from a result.
    static constexpr int kRowLimit = 5000;

    explicit TMyDBGrid(QWidget* parent = nullptr);
    ~TMyDBGrid() override;

    // Reads the columns and up to kRowLimit rows of the open result, plus one row more
    // to know whether the result goes on; the caller closes it afterwards.
    void ShowResult(pack::Statement& result);
    // No columns, no rows.
    void Clear();

    int RowCount() const;
    int ColumnCount() const;
    // True when the result had more rows than the grid shows.
    bool Truncated() const;
    // The text a cell shows: memo fields their whole text, other large objects a
    // placeholder such as "(BLOB)", NULL an empty cell.
    QString CellText(int row, int column) const;
    QString ColumnName(int column) const;

private:
    TResultRowsModel* m_rows; // owned by this view (Qt parent)
};

class TSelectSQL_Form : public QDialog {
    Q_OBJECT
public:
    explicit TSelectSQL_Form(QWidget* parent = nullptr);
    ~TSelectSQL_Form() override;

    // The shared instance (made on first use).
    static TSelectSQL_Form& Shared();

    // Fills the name edit and the memo, shows the dialog modally and, when the user
    // applied, answers true with the edited name and text (lines joined with LF). The
    // connection (may be none) and the table list are borrowed for this call.
    bool EditQuery(QString& name, QString& text, IDBConnection* sourceConnection,
                   const TTableMetadataList* tables);

    // The tool buttons and Apply (also reached through the buttons).
    void GenerateSelect();     // ToolButton1
    void ChangeTableName();    // ToolButton2
    void GenerateFieldNames(); // ToolButton3
    void ExecuteQuery();       // ToolButton4
    void Apply();              // Button_OK

    bool Accepted() const { return m_accepted; }
    bool Tested() const { return m_tested; }
    const QString& TestedSQL() const { return m_testedSQL; }
    const QString& CurrentTable() const { return m_currentTable; }
    IDBConnection* SourceConnectionRef() const { return m_sourceConnectionRef; }
    const TTableMetadataList* SourceTablesRef() const { return m_sourceTablesRef; }

    QLineEdit* NameEdit() const { return m_name; }
    QPlainTextEdit* SqlMemo() const { return m_memo; }
    QTabWidget* Pages() const { return m_pages; }
    TMyDBGrid* ResultGrid() const { return m_grid; }
    // The line under the grid that tells that the result has more rows.
    QLabel* ResultNote() const { return m_note; }
    QToolButton* ToolButton(int number) const;
    QPushButton* ApplyButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    // Ends every use: the result is let go, the test forgotten.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void localize();
    void releaseResult();
    void showNote();
    // PickTableName over the borrowed table list.
    QString pickTableName();
    // The borrowed connection; raises an error naming the query dialog's need when none.
    IDBConnection& connection() const;

    bool m_accepted = false;
    bool m_tested = false;
    QString m_currentTable;
    QString m_testedSQL;
    IDBConnection* m_sourceConnectionRef = nullptr;          // borrowed during a use
    const TTableMetadataList* m_sourceTablesRef = nullptr;   // borrowed during a use

    QLineEdit* m_name;       // Edit_SQLName
    QPlainTextEdit* m_memo;  // Memo_SQL
    QTabWidget* m_pages;     // PageControl1: TabSheet_SQL, TabSheet_Result
    TMyDBGrid* m_grid;
    QLabel* m_note;
    QToolButton* m_tools[4];
    QPushButton* m_ok;       // Button_OK
    QPushButton* m_cancel;   // Button_Cancel
};

} // namespace kelvane
