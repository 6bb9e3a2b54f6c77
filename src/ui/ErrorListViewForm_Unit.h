// The error review window: pages through the list files of a run's error store (one
// page is one list file), shows the errors grouped by source table, and for one error
// its message, database kind and code, failing statement and row. The row's values
// can be corrected in editors generated from the table's field definitions and
// written into the destination again (re-execution through the convert, with a
// memory-mode error list that catches the new failures), the fields the destination
// rejects can be probed on a scratch copy of the destination table, and a statement of
// the user's own can be run in place of the failed one (the statement editor). An
// entry's new state (re-executed, statement executed) is written back into the list
// file at once; the stored row values are never changed.
//
// Ownership: the window borrows the error list; it borrows the caller's convert or owns
// one the user loaded from a configuration file; it owns the destination connection it
// makes from the convert's destination settings and the generated editors with their
// labels. User-interface thread only; the window is modal, so no run is active while it
// is open.
#pragma once

#include "data/FieldTypes.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QToolButton;

namespace kelvane {

class IDBConnection;
class IDBConvert;
class IReadDataRecord;
class TDatasetFieldDefList;
class TErrGroup;
class TErrInfo;
class TErrInfoList;
class TErrTrack;
class TReadDataRecord_Hash;

// The statement with its ":name" parameters replaced by the literals of the row's
// fields (SqlLiteral for the database kind): scanned from the left with one quote flag
// that each ', " and ` toggles; outside quotes "::" stands for ":", any other ":"
// starts a parameter whose name runs to the first LF, CR, blank, ")", "," or ";" outside
// quotes (a quoted name loses its enclosing quotes). Each parameter becomes CR LF and
// the literal of field n, where n is the name without a leading "p" read as a number;
// a name that is no valid field number gives empty text.
QString ReplaceSQLParameters(const QString& sql, const IReadDataRecord& record, int dbKind);

// The error review hook: shows the window modally for the list and the convert (or
// none) and returns when it is closed; nothing happens without a list. The run-wide
// time-suffix option is off while the window is open (destination names are used as
// recorded) and is restored afterwards, also when the window raises.
void ShowErrorList(TErrInfoList* errorList, IDBConvert* convert);
// SetErrorReviewHook with ShowErrorList.
void InstallErrorListHook();

class TErrorListView_Form : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 750;
    static constexpr int kClientHeight = 542;

    // With a convert: the destination connection is made from its destination settings
    // and the configuration cannot be changed. Without one the user may load a
    // configuration, and the window owns the convert it makes from it.
    TErrorListView_Form(TErrInfoList* errorList, IDBConvert* convert, QWidget* parent = nullptr);
    ~TErrorListView_Form() override;

    // ---- the list
    // Counts, then the items of the table view or the group view; selects the item at
    // `select` (the first when out of range) and shows it.
    void RebuildList(int select = 0);
    // Shows the item of the list box at `index` (the buttons are set also for an index
    // without item).
    void ShowItem(int index);
    // Enter, double click, SpeedButton_Open: a table item opens the group view of the
    // table, an entry item is shown.
    void OpenSelected();
    // SpeedButton_up: back to the table view.
    void ShowTableView();
    // The paging buttons: the list file is changed, then the table view is rebuilt.
    void ShowFirstFile();
    void ShowPriorFile();
    void ShowNextFile();
    void ShowLastFile();

    // ---- the row actions (each raises what stops it; the buttons show it)
    // Checks the editors, writes the corrected row into the destination again and marks
    // the entry re-executed.
    void Reexecute();
    // Opens the statement editor with the entry's statement (parameters replaced by the
    // corrected row's values); a statement the user ran and applied marks the entry.
    void RunSQL();
    // Probes the corrected row against an empty copy of the destination table and marks
    // the editors of the fields the destination rejects.
    void CheckFields();
    // Loads a configuration file (asking when it is not the one the errors were recorded
    // with) and makes the convert and the destination connection from it. A failure
    // raises and leaves no convert.
    void LoadConfiguration(const QString& fileName);

    // ---- state
    TErrInfoList* ErrorList() const { return m_errorList; }
    IDBConvert* Convert() const { return m_convert; }
    bool OwnsConvert() const { return m_ownsConvert; }
    IDBConnection* DestConnection() const { return m_destConnection.get(); }
    TErrInfo* CurrentEntry() const { return m_currentEntry; }
    bool GroupView() const { return m_groupView; }
    const QString& GroupFilter() const { return m_groupFilter; }
    const QString& EditorTable() const { return m_editorTable; }
    int EditorCount() const { return int(m_editors.size()); }
    // The editor of field i (a QLineEdit, or a QPlainTextEdit for memo and blob fields)
    // and its label.
    QWidget* Editor(int index) const;
    QLabel* EditorLabel(int index) const;
    QString EditorText(int index) const;
    void SetEditorText(int index, const QString& text);
    int WidthMargin() const { return m_widthMargin; }

    QListWidget* ListBox() const { return m_listBox; }
    QTabWidget* PageControl() const { return m_pageControl; }
    QLabel* ErrorCountLabel() const { return m_labelErrorCount; }
    QLabel* FileInfoLabel() const { return m_labelNowFileInfo; }
    QLabel* StateLabel() const { return m_labelState; }
    QLabel* DBTypeLabel() const { return m_labelDBType; }
    QLabel* ErrorCodeLabel() const { return m_labelErrorCode; }
    QFrame* ErrorCodePanel() const { return m_panel10; }
    QLabel* GroupNameValue() const { return m_groupNameValue; }
    QLabel* DestTableNameValue() const { return m_destTableNameValue; }
    QLabel* GroupErrorCountValue() const { return m_groupErrorCountValue; }
    QPlainTextEdit* ErrorMessageMemo() const { return m_memoErrorMsg; }
    QPlainTextEdit* SQLMemo() const { return m_memoSQL; }
    QPlainTextEdit* MappingMemo() const { return m_memoMapping; }
    QPlainTextEdit* MetaDataMemo() const { return m_memoMetaData; }
    QToolButton* OpenButton() const { return m_buttonOpen; }
    QToolButton* UpButton() const { return m_buttonUp; }
    QToolButton* ReexecuteButton() const { return m_buttonReExecute; }
    QToolButton* RunSQLButton() const { return m_buttonRunSQL; }
    QToolButton* CheckFieldButton() const { return m_buttonCheckField; }
    QPushButton* ConfigButton() const { return m_buttonConfig; }
    QPushButton* CloseButton() const { return m_buttonClose; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Empties the entry and group filters, moves the error list with `move` and rebuilds
    // the view (also when the move fails).
    void showFile(void (TErrTrack::*move)());
    struct EditorField {
        int FieldIndex = 0;
        TReadDataFieldType Type = TReadDataFieldType::rftUnknown;
        bool ReadOnly = false;
    };

    void createComponents();
    void applyTexts();
    QString viewText(const QString& key) const;
    QString entryItemText(int entryIndex) const;
    void showEntry(TErrInfo& entry);
    void showGroup(TErrGroup& group);
    void fillTableInfo(const TErrGroup* group);
    void buildEditors(const IReadDataRecord* record, const TDatasetFieldDefList* definitions,
                      const QString& tableName);
    void clearEditors();
    void fitEditorWidths();
    void refreshRowButtons();
    void setEditorColour(int index, const QColor& colour);

    // The convert and the destination connection the row actions need (connected on
    // first use); raises "Load configuration fial" without a configuration.
    IDBConnection& requireConfiguration();
    void checkEditors() const;
    // A stored copy of the entry's row with the editors' values applied.
    std::unique_ptr<TReadDataRecord_Hash> correctedRow(const TErrInfo& entry) const;
    void applyEditors(TReadDataRecord_Hash& row) const;
    int destinationKind() const;
    // Writes the current list file again and shows the item that was selected.
    void saveAndReshow();
    void chooseConfiguration();
    void releaseConvert();
    void guarded(void (TErrorListView_Form::*action)());

    TErrInfoList* m_errorList;                  // borrowed
    IDBConvert* m_convert = nullptr;            // borrowed, or m_ownedConvert
    std::unique_ptr<IDBConvert> m_ownedConvert; // a convert the user loaded
    bool m_ownsConvert = false;
    std::unique_ptr<IDBConnection> m_destConnection;
    TErrInfo* m_currentEntry = nullptr; // an entry of the list; none while a table shows
    bool m_groupView = false;
    QString m_groupFilter;
    QString m_editorTable;
    // Owned (also children of the scroll box's content, which they leave when freed).
    std::vector<std::unique_ptr<QWidget>> m_editors;
    std::vector<std::unique_ptr<QLabel>> m_editorLabels;
    std::vector<EditorField> m_editorFields;
    int m_widthMargin = 0;

    QFrame* m_topPanel = nullptr;
    QLabel* m_labelErrorCount = nullptr;
    QToolButton* m_buttonFirst = nullptr;
    QToolButton* m_buttonPrior = nullptr;
    QToolButton* m_buttonNext = nullptr;
    QToolButton* m_buttonLast = nullptr;
    QLabel* m_labelNowFileInfo = nullptr;
    QToolButton* m_buttonOpen = nullptr;
    QToolButton* m_buttonUp = nullptr;
    QListWidget* m_listBox = nullptr;
    QTabWidget* m_pageControl = nullptr;
    QWidget* m_tabTableInfo = nullptr;
    QWidget* m_tabErrorInfo = nullptr;
    QLabel* m_groupNameValue = nullptr;
    QLabel* m_destTableNameValue = nullptr;
    QLabel* m_groupErrorCountValue = nullptr;
    QPlainTextEdit* m_memoMapping = nullptr;
    QPlainTextEdit* m_memoMetaData = nullptr;
    QFrame* m_panel10 = nullptr;
    QLabel* m_labelDBType = nullptr;
    QLabel* m_labelErrorCode = nullptr;
    QPlainTextEdit* m_memoErrorMsg = nullptr;
    QPlainTextEdit* m_memoSQL = nullptr;
    QToolButton* m_buttonCheckField = nullptr;
    QToolButton* m_buttonReExecute = nullptr;
    QToolButton* m_buttonRunSQL = nullptr;
    QLabel* m_labelState = nullptr;
    QScrollArea* m_scrollBox = nullptr;
    QWidget* m_recordContent = nullptr;
    QLabel* m_templateLabel = nullptr;       // Label_Reocrd
    QWidget* m_templateEdit = nullptr;       // Edit_Record
    QWidget* m_templateMemo = nullptr;       // Memo_Record
    QPushButton* m_buttonConfig = nullptr;
    QPushButton* m_buttonClose = nullptr;
    std::unique_ptr<QFileDialog> m_configDialog; // OpenDialog1
};

} // namespace kelvane
