// The destination-matching step of a migration: the frame TmatchDestTables_Frame with
// one row per selected source (its name, "->" and the destination table name) and the
// field-choice check box, and its module TMatchDescTable_Module, which fills the rows
// from "Config/Tables", checks the destination names against the destination kind,
// writes them back and then either opens the field-matching window or builds the
// default field matches (every source column under its own name).
//
// The module borrows the mapping (OnwerObject) and through it the convert and the two
// shared connections; the frame owns its row objects, and each row object owns its three
// controls (placed in the frame's scroll box). The step owns module and frame and is
// owned by the mapping's step list. User-interface thread.
#pragma once

#include "StepFrame.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRect;
class QScrollArea;

namespace kelvane {

class LineList;
class TCopyConvert;
class TCopyMapping;
class TQxStringsComponet;

inline const QString kMatchDestTablesSection = QStringLiteral("matchDestTablesFrame");

// Vertical distance of two rows of a matching list, in pixels.
inline constexpr int kMatchRowPitch = 40;

// The three hidden template controls of a matching list and the scroll box's content
// widget the rows go into. Borrowed.
struct TMatchRowTemplates {
    QLineEdit* Edit = nullptr;
    QLabel* Label = nullptr;
    QComboBox* Combo = nullptr;
    QWidget* Content = nullptr;
};

// Makes the scroll box "ScrollBox_Match" in `parent` at `box`, its content widget and the
// hidden templates "Edit_Test", "Label_Test" and "ComboBox_test" at their places in it.
TMatchRowTemplates MakeMatchList(QWidget* parent, const QRect& box, const QRect& edit,
                                 const QRect& label, const QRect& combo, QScrollArea** scrollBox);

// One row of a matching list: a read-only edit, a label and an editable combo box,
// created with left, width and height of the templates and the top of the templates
// plus index × 40, tagged with the index. Owns the three controls (their Qt parent is
// the content widget; destroying the row frees them, unless Qt freed them before).
class TMatchRow {
public:
    TMatchRow(const TMatchRowTemplates& templates, int index);
    TMatchRow(const TMatchRow&) = delete;
    TMatchRow& operator=(const TMatchRow&) = delete;
    virtual ~TMatchRow();

    int Index() const { return m_index; }
    // The text the combo box shows (its edit field).
    QString ComboText() const;
    void SetComboText(const QString& text);

protected:
    QLineEdit* edit() const;
    QLabel* label() const;
    QComboBox* combo() const;

private:
    int m_index;
    QPointer<QLineEdit> m_edit;
    QPointer<QLabel> m_label;
    QPointer<QComboBox> m_combo;
};

class TmatchDestTables_Frame;

// A row of the destination-table list.
class TCopyTableInfo : public TMatchRow {
public:
    TCopyTableInfo(TmatchDestTables_Frame& owner, int index);

    QLineEdit* SourceNameEdit() const { return edit(); }
    QLabel* ArrowLabel() const { return label(); }
    QComboBox* DestNameCombo() const { return combo(); }
    TmatchDestTables_Frame& OwnerFrame() const { return m_ownerFrame; }

private:
    TmatchDestTables_Frame& m_ownerFrame; // borrowed: owns this row
};

class TmatchDestTables_Frame : public TStepFrame {
    Q_OBJECT
public:
    explicit TmatchDestTables_Frame(QWidget* parent = nullptr);
    ~TmatchDestTables_Frame() override;

    // Rebuilds the rows from the lines of "Config/Tables" that hold "=" (a row's index
    // is its line's position), proposing a destination for an empty one (the source
    // name without "SQL@": always when the global option "SameTableName" is set or no
    // destination table is known, else only when the destination has a table of that
    // name in any letter case), and shows the field choice without storing it.
    void FillRows(bool selectFields, const LineList& tables, const QStringList& destTableNames);
    // False, with its message shown and the row's combo box focused, for the first
    // failing row: an empty destination name, one that another row also carries
    // (ignoring case), one longer than the destination kind allows.
    bool CheckRows(int destKind);
    // Every row's destination name into "Config/Tables"; answers the field choice.
    bool ReadRows(LineList& tables) const;
    void RemoveRows();

    const std::vector<std::unique_ptr<TCopyTableInfo>>& Rows() const { return m_rows; }
    const TMatchRowTemplates& Templates() const { return m_templates; }
    QGroupBox* TitleGroup() const { return m_groupTitle; }
    QScrollArea* ScrollBox() const { return m_scrollBox; }
    QCheckBox* SelectFieldsBox() const { return m_selectFields; }

private:
    QGroupBox* m_groupTitle;   // GroupBox_title
    QScrollArea* m_scrollBox;  // ScrollBox_Match
    QCheckBox* m_selectFields; // CheckBox_SelectFields
    TMatchRowTemplates m_templates;
    std::vector<std::unique_ptr<TCopyTableInfo>> m_rows;
};

class TMatchDescTable_Module : public TFrameModule, public IOnwerObjectProperty {
public:
    // Takes the frame as its control; title key "Title", texts of
    // "matchDestTablesFrame" of "CopyConvertUIResource".
    explicit TMatchDescTable_Module(TmatchDestTables_Frame* frame);

    void SetOnwerObject(ITitled* ownerObject) override { m_ownerObject = ownerObject; }
    // The rows from "Config/Tables" with the destination's tables when it is connected.
    void ShowData(IUIFrame& step) override;
    // The rows' check against the destination configuration's kind.
    bool CheckData() override;
    // The destination names and the field choice into the mapping and the convert, then
    // the field matches: chosen in the field-matching window, or built by default (a
    // field name too long for the destination sends the user to the window).
    bool SaveData() override;
    void OnBack() override;

    TCopyMapping* Mapping() const;
    TCopyConvert* Convert() const;
    TmatchDestTables_Frame* Frame() const { return m_frame; }
    // The destination configuration's kind; Oracle when there is none.
    int DestKind() const;

    // For every line S=D of "Config/Tables": "Config/FieldMatch/" + S := one line
    // name=trimmed name per source column. Answers the too-long names as the message
    // lists them ("table.field", a comma between two, a line break after the comma
    // before every third column of a table). Raises EKelvaneError naming the table when
    // its columns cannot be read.
    QString BuildDefaultFieldMatches(int destKind);
    // Deletes every "Config/FieldMatch/" section of no line of "Config/Tables".
    void DropStaleFieldMatches();

private:
    bool openFieldMatching();
    bool ensureSourceConnection();

    TmatchDestTables_Frame* m_frame;  // borrowed: the step owns it
    ITitled* m_ownerObject = nullptr; // borrowed: the mapping
};

// Deletes every section of the store whose name starts with "Config/FieldMatch/" and is
// not "Config/FieldMatch/" + the name of a line of `tables` (both ignoring case).
void DropStaleFieldMatchSections(TQxStringsComponet& store, const LineList& tables);

// The destination-matching step of a mapping, owned by the mapping.
std::unique_ptr<IUIFrame> CreateMatchDestTablesStep(TCopyMapping& mapping);

} // namespace kelvane
