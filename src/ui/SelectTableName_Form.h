// The table-name dialog of the query dialog: lists the source tables in two columns,
// takes a click on a table or a typed name, and answers the chosen name.
//
// One shared instance, made on first use and freed when the application quits; every
// use resets it on show. Borrows the table list it shows (TablesRef) for the time of a
// use. User-interface thread.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kelvane {

class TTableMetadataList;

inline const QString kSelectTableNameSection = QStringLiteral("SelectTableNameForm");

class TFrm_SelectTableName : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_SelectTableName(QWidget* parent = nullptr);
    ~TFrm_SelectTableName() override;

    // The shared instance (made on first use).
    static TFrm_SelectTableName& Shared();

    // The tables the list shows on the next use; none shows an empty list.
    void SetTablesRef(const TTableMetadataList* tables) { m_tablesRef = tables; }
    const TTableMetadataList* TablesRef() const { return m_tablesRef; }

    // The edit gets `current` when it is not empty; the dialog is shown modally.
    // Answers the edit's text when the user applied, else empty text.
    QString PickTableName(const QString& current);

    // Apply: refused with "ErrorMsg_EmptyTableName" when the edit is empty, else
    // accepted and closed.
    void Apply();
    bool Accepted() const { return m_accepted; }

    QListWidget* TableList() const { return m_list; }
    QLineEdit* TableNameEdit() const { return m_name; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void localize();
    void fillList();

    const TTableMetadataList* m_tablesRef = nullptr; // borrowed
    bool m_accepted = false;
    QListWidget* m_list;   // ListBox1
    QLineEdit* m_name;     // ET_TableName
    QPushButton* m_apply;  // Button1
    QPushButton* m_cancel; // Button2
};

} // namespace kelvane
