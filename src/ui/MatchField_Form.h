// The field-matching window: per selected source, the fields to copy and their
// destination field names. It edits a working copy of the mapping store's
// "Config/FieldMatch/" sections (QxStringsComponet_Config) and writes it back only on
// Apply, after every table passed the check; Cancel leaves the mapping store untouched.
//
// The window borrows both connections, the mapping store and "Config/Tables" for one
// opening; it owns its working store, its field rows (each owning its three controls)
// and the column lists of the table shown. Made for each opening, modal, on the
// user-interface thread.
#pragma once

#include "MatchDestTables_Frame.h"

#include "foundation/QxStringsComponet.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace kelvane {

class IDBConnection;
class TFieldMetadataList;
class TMatchField_Form;

// A row of the field list: the source field, "->" and the destination field.
class TMatchFieldInfo : public TMatchRow {
public:
    TMatchFieldInfo(TMatchField_Form& owner, int index);

    QLineEdit* SourceFieldEdit() const { return edit(); }
    QLabel* ArrowLabel() const { return label(); }
    QComboBox* DestFieldCombo() const { return combo(); }
    TMatchField_Form& OwnerForm() const { return m_ownerForm; }

private:
    TMatchField_Form& m_ownerForm; // borrowed: owns this row
};

inline const QString kMatchFieldFormSection = QStringLiteral("MatchField_Form");

class TMatchField_Form : public QDialog {
    Q_OBJECT
public:
    explicit TMatchField_Form(QWidget* parent = nullptr);
    ~TMatchField_Form() override;

    // Load, then shows the window modally; answers Applied.
    bool OpenFieldMatching(IDBConnection* source, IDBConnection* dest,
                           TQxStringsComponet& mappingStore, const LineList& tables, int destKind);
    // The opening without showing: remembers the references, localises the window,
    // lists the sources of "Config/Tables", copies the mapping store's field-match
    // sections into the working store and shows the first source. Either connection may
    // be none or closed (then it lists nothing).
    void Load(IDBConnection* source, IDBConnection* dest, TQxStringsComponet& mappingStore,
              const LineList& tables, int destKind);

    // Stores the rows of the table shown into the working store, then shows table T
    // (nothing when it is the one shown, ignoring case).
    void SelectTable(const QString& table);
    // ">": rows for the selected source fields, which move to the selected fields.
    void SelectFields();
    // "<": the selected entries of the selected fields go back to the source fields.
    void RemoveFields();
    // "+": the trimmed text of the field edit as a selected field.
    void AddTypedField();
    // Apply: false with the message shown (and the failing table shown) when a table
    // fails the check; else the working sections replace the mapping store's field-match
    // sections, Applied is set and the window closes.
    bool Apply();
    void Cancel();

    // The first failure of the check of all tables as its message; empty when every
    // table passes. `failingTable` gets the table it is about.
    QString CheckAllTables(QString& failingTable) const;

    bool Applied() const { return m_applied; }
    const QString& CurrentTable() const { return m_currentTable; }
    TQxStringsComponet& WorkingStore() { return m_config; }
    const std::vector<std::unique_ptr<TMatchFieldInfo>>& FieldRows() const { return m_fieldRows; }
    const TMatchRowTemplates& Templates() const { return m_templates; }

    QListWidget* TableNamesList() const { return m_tableNames; }
    QListWidget* SourceFieldsList() const { return m_sourceFieldList; }
    QListWidget* SelectedFieldsList() const { return m_selectedFieldList; }
    QLineEdit* SourceFieldEdit() const { return m_sourceFieldEdit; }
    QPushButton* SelectButton() const { return m_select; }
    QPushButton* RemoveButton() const { return m_remove; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    void showTable(const QString& table);
    void buildFieldRows(const QString& table, const QStringList& fields, bool append);
    void storeRows();
    void removeRows();
    QStringList destFieldNames() const;
    QString text(const char* key) const;

    // Components.
    QListWidget* m_tableNames;        // ListBox_TableNames
    QListWidget* m_sourceFieldList;   // ListBox_SourceFields
    QListWidget* m_selectedFieldList; // ListBox_SelectedFields
    QPushButton* m_select;            // SpeedButton_select
    QPushButton* m_remove;            // SpeedButton_remove
    QLineEdit* m_sourceFieldEdit;     // Edit_SourceField
    QPushButton* m_add;               // SpeedButton1
    QScrollArea* m_scrollBox;         // ScrollBox_Match
    QPushButton* m_apply;             // Button_Apply
    QPushButton* m_cancel;            // Button_Cancel
    TMatchRowTemplates m_templates;
    TQxStringsComponet m_config{QStringLiteral("QxStringsComponet_Config")}; // the working store

    // Fields.
    IDBConnection* m_sourceConnectionRef = nullptr;  // borrowed
    IDBConnection* m_destConnectionRef = nullptr;    // borrowed
    TQxStringsComponet* m_mappingStoreRef = nullptr; // borrowed
    const LineList* m_tablesRef = nullptr;           // borrowed: "Config/Tables"
    int m_destKind = 0;
    QString m_currentTable;
    std::vector<std::unique_ptr<TMatchFieldInfo>> m_fieldRows;
    std::unique_ptr<TFieldMetadataList> m_sourceFields;
    std::unique_ptr<TFieldMetadataList> m_destFields;
    bool m_applied = false;
    bool m_switching = false; // a table is being shown: selection changes are ours
};

// Deletes every section of `target` whose name starts with "Config/FieldMatch/"
// (ignoring case), then copies every such section of `source` into it (replacing a
// section of the same name).
void ReplaceFieldMatchSections(TQxStringsComponet& target, const TQxStringsComponet& source);

} // namespace kelvane
