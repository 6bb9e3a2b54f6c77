// The field dialog of the query dialog: the columns of a table on the left, the chosen
// ones on the right, moved with ">" and "<", and the choice between a plain field list
// and a list of "field= " conditions ("Expression fields").
//
// One shared instance, made on first use and freed when the application quits; every
// use resets it on show. Owns nothing but its widgets. User-interface thread.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace kelvane {

inline const QString kSelectFieldsSection = QStringLiteral("SelectFieldsForm");

// The text the query dialog inserts for the chosen fields, in order: the first name as
// it is and every further one as ",name"; with `expression` set the first as "name= "
// and every further one as " and name= ". Empty for no field.
QString FieldListText(const QStringList& fields, bool expression);

class TSelectFields_Form : public QDialog {
    Q_OBJECT
public:
    explicit TSelectFields_Form(QWidget* parent = nullptr);
    ~TSelectFields_Form() override;

    // The shared instance (made on first use).
    static TSelectFields_Form& Shared();

    // Fills the field list with `fields` (in order), empties the selected list and
    // shows the dialog modally. True when the user applied.
    bool ChooseFields(const QStringList& fields);
    // The selected list, in its order.
    QStringList SelectedFields() const;
    bool ExpressionFields() const;
    // FieldListText of the selected fields and the check box.
    QString InsertText() const;

    // ">": the selected entries of the field list are appended to the selected list
    // and leave the field list; "<" moves selected entries back.
    void MoveToSelected();
    void MoveBack();
    // Apply: refused with "ErrorMsg_NoSelectedFields" when no field is selected.
    void Apply();
    bool Accepted() const { return m_accepted; }

    QListWidget* FieldsList() const { return m_fields; }
    QListWidget* SelectedList() const { return m_selected; }
    QCheckBox* ExpressionBox() const { return m_expression; }
    QPushButton* SelectButton() const { return m_select; }
    QPushButton* RemoveButton() const { return m_remove; }
    QPushButton* ApplyButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void localize();

    bool m_accepted = false;
    QListWidget* m_fields;    // ListBox_FieldsList
    QListWidget* m_selected;  // ListBox_SelectFields
    QPushButton* m_select;    // SpeedButton1
    QPushButton* m_remove;    // SpeedButton2
    QCheckBox* m_expression;  // CheckBox_WhereExpression
    QPushButton* m_ok;        // Button_OK
    QPushButton* m_cancel;    // Button_Cancel
};

} // namespace kelvane
