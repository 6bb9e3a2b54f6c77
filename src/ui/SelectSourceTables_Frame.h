// The table-selection step of a migration: the frame TSelectSourceTables_Frame, where
// the user picks source tables from the list the source reports or types their names,
// and defines named SELECT queries ("SQL@" followed by the query name) in the query
// dialog; and its module TMatchTable_Module, which reads the source catalogue on the
// step's worker thread, fills the frame from the mapping store and saves the selection
// into "Config/Tables" and the query texts into the "Config/SQL/" sections.
//
// The frame owns its query store (QxStringsComponet_SQL) and borrows the source
// connection and the table list the module hands it. The module owns the table list
// read from the source (SourceTables) and borrows the mapping (OnwerObject) and the
// frame. The step owns module and frame and is owned by the mapping's step list.
// User-interface thread, except PrepareData (the step's worker, while the
// user-interface thread waits with the navigation disabled).
#pragma once

#include "StepFrame.h"

#include "foundation/QxStringsComponet.h"

#include <QString>
#include <QStringList>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kelvane {

class IDBConnection;
class TCopyMapping;
class TTableMetadataList;

inline const QString kSelectSourceTablesSection = QStringLiteral("SelectSourceTables_Frame");

class TSelectSourceTables_Frame : public TStepFrame {
    Q_OBJECT
public:
    explicit TSelectSourceTables_Frame(QWidget* parent = nullptr);

    // The source connection and its table list for the query dialog; either may be none.
    void SetSourceRefs(IDBConnection* connection, const TTableMetadataList* tables);
    IDBConnection* SourceConnectionRef() const { return m_sourceConnectionRef; }
    const TTableMetadataList* SourceTablesRef() const { return m_sourceTablesRef; }

    // The query store: one section per query, named "SQL@" followed by the query name.
    TQxStringsComponet QxStringsComponet_SQL;

    // "+": the typed name moves to the selection (see the .cpp).
    void AddTypedTable();
    // ">": the selected source tables not yet selected move to the selection.
    void SelectSourceTables();
    // "<": selected entries leave the selection; tables go back to the source list.
    void RemoveSelected();
    // "SQL": a new query from the query dialog.
    void NewQuery();
    // Double click on a selection entry: a query is edited (and may be renamed) in the
    // query dialog; a table does nothing.
    void EditSelectedQuery(int row);

    // The source list is sorted ignoring case; a name already there is not added again.
    void AddSourceName(const QString& name);
    // The source list := the names, sorted ignoring case (a server that tells names
    // apart by case keeps both).
    void SetSourceNames(QStringList names);
    // The row of the entry equal to `name` ignoring case, -1 when none.
    static int FindEntry(const QListWidget* list, const QString& name);

    QListWidget* SourceList() const { return m_source; }
    QListWidget* SelectedList() const { return m_match; }
    QLineEdit* TableNameEdit() const { return m_tableName; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* QueryButton() const { return m_query; }
    QPushButton* SelectButton() const { return m_select; }
    QPushButton* RemoveButton() const { return m_remove; }

private:
    // A plain message box: through the wizard when the frame is on a step.
    void showMessage(const QString& message);

    IDBConnection* m_sourceConnectionRef = nullptr;        // borrowed
    const TTableMetadataList* m_sourceTablesRef = nullptr; // borrowed
    QLineEdit* m_tableName;  // Edit_TableName
    QPushButton* m_add;      // SpeedButton_add
    QPushButton* m_query;    // SpeedButton1
    QListWidget* m_source;   // ListBox_Source
    QPushButton* m_select;   // SpeedButton_select
    QPushButton* m_remove;   // SpeedButton_remove
    QListWidget* m_match;    // ListBox_match
};

class TMatchTable_Module : public TFrameModule, public IOnwerObjectProperty {
public:
    // Takes the frame as its control; title key "Title", texts of
    // "SelectSourceTables_Frame" of "CopyConvertUIResource", waiting text
    // "loadTablesInfo".
    explicit TMatchTable_Module(TSelectSourceTables_Frame* frame);
    ~TMatchTable_Module() override;

    void SetOnwerObject(ITitled* ownerObject) override { m_ownerObject = ownerObject; }
    // Worker thread: opens the mapping's connections (a failure leaves the source list
    // empty and is reported by the runs) and reads the source's tables; ShowData takes
    // the list over.
    void PrepareData(IUIFrame& step) override;
    // Fills the frame from the mapping store; a changed source empties the selection, a
    // changed destination drops the destination names.
    void ShowData(IUIFrame& step) override;
    // "noSelectTables" when nothing is selected.
    bool CheckData() override;
    // The selection into "Config/Tables" (destinations chosen earlier kept), the query
    // store into the "Config/SQL/" sections.
    bool SaveData() override;
    void OnBack() override;

    TCopyMapping* Mapping() const;
    TSelectSourceTables_Frame* Frame() const { return m_frame; }
    // The table list read from the source; none when it could not be read.
    const TTableMetadataList* SourceTables() const { return m_sourceTables.get(); }

private:
    void showMessage(const QString& message);

    TSelectSourceTables_Frame* m_frame;          // borrowed: the step owns it
    ITitled* m_ownerObject = nullptr;            // borrowed: the mapping
    std::unique_ptr<TTableMetadataList> m_sourceTables; // owned: what the frame shows
    std::unique_ptr<TTableMetadataList> m_loadedTables; // owned: read by the worker
};

// The table-selection step of a mapping, owned by the mapping: its preparation runs on
// the worker thread with the waiting text "loadTablesInfo".
std::unique_ptr<IUIFrame> CreateSelectSourceTablesStep(TCopyMapping& mapping);

} // namespace kelvane
