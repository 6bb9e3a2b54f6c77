// The database option frames of the options dialog: the provider options of the source
// or the destination database as check boxes and a combo box. Each option is a global
// option named "SourceCon." or "DestCon." (by side), "@" and the option name; the
// connection hands these options to the data-access layer when it connects.
//
// TAbsOptionFrame owns its controls frame (a widget that the dialog places into a group
// box; the frame is freed with the option frame unless Qt freed it first with its
// parent). User-interface thread only.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;

namespace kelvane {

class LineList;

enum class TOptionSide : int { Destination, Source };

// "%s%s%s" of "DestCon." or "SourceCon.", "@" and the option name.
QString OptionFrameKey(TOptionSide side, const QString& optionName);
// The option as a boolean: a number (0 false, else true) or "True"/"False" in any
// letter case; the default when it is missing or anything else.
bool ReadBoolOption(const LineList& options, const QString& key, bool defaultValue);

// Widens a control placed at its designed width to the width its text needs, up to
// `rightLimit` (the next control or the container's edge), so that a font wider than
// the designed one (the platform's fallback for the language's font) still shows the
// whole text where there is room.
void FitWidthToText(QWidget* control, int rightLimit);

// ---------------------------------------------------------------- controls frames

// 391 x 100, transparent; texts from "Frame_OracleOptions" of "UniDAC_UIResource".
class TFrame_OracleOptions : public QFrame {
    Q_OBJECT
public:
    explicit TFrame_OracleOptions(QWidget* parent = nullptr);
    // After the texts are set: the label and the combo box get the room they need.
    void FitTexts();
    QCheckBox* UseUnicode() const { return m_useUnicode; }
    QComboBox* ConnectMode() const { return m_connectMode; }

private:
    QCheckBox* m_useUnicode;  // CheckBox_UseUnicode
    QLabel* m_connectLabel;   // Label_Connectmode
    QComboBox* m_connectMode; // ComboBox_ConnectMode
};

// Texts from "Frame_MySQLOption".
class TFrame_MySQLOption : public QFrame {
    Q_OBJECT
public:
    explicit TFrame_MySQLOption(QWidget* parent = nullptr);
    void FitTexts();
    QCheckBox* UseUnicode() const { return m_useUnicode; }
    QCheckBox* Embedded() const { return m_embedded; }

private:
    QCheckBox* m_useUnicode; // CheckBox_UseUnicode
    QCheckBox* m_embedded;   // CheckBox_Embedded
};

// Texts from "Frame_AccessOptions".
class TFrame_AccessOptions : public QFrame {
    Q_OBJECT
public:
    explicit TFrame_AccessOptions(QWidget* parent = nullptr);
    void FitTexts();
    QCheckBox* UseUnicode() const { return m_useUnicode; }

private:
    QCheckBox* m_useUnicode; // CheckBox_UseUnicode
};

// ---------------------------------------------------------------- option frames

class TAbsOptionFrame {
public:
    TAbsOptionFrame(QWidget* controls, TOptionSide side);
    TAbsOptionFrame(const TAbsOptionFrame&) = delete;
    TAbsOptionFrame& operator=(const TAbsOptionFrame&) = delete;
    virtual ~TAbsOptionFrame();

    // In slot order.
    // The frame to place.
    virtual QWidget* Controls() const { return m_controls.data(); }
    // The controls from the options (a missing or unreadable value gives the default).
    virtual void Load(const LineList& options) = 0;
    // The controls into the options.
    virtual void Save(LineList& options) const = 0;

    TOptionSide Side() const { return m_side; }
    QString Key(const QString& optionName) const { return OptionFrameKey(m_side, optionName); }
    // The catalogue section of the controls frame's texts.
    virtual QString TextSection() const = 0;
    // The texts of that section (UniDAC_UIResource), then the widths fitted to them.
    virtual void ApplyTexts() = 0;

private:
    QPointer<QWidget> m_controls; // owned; null once Qt freed it with its parent
    TOptionSide m_side;
};

// UseUnicode (default true) and ConnectMode (item 0 "cmNormal" by default).
class TOptionFrame_Oracle final : public TAbsOptionFrame {
public:
    explicit TOptionFrame_Oracle(TOptionSide side);
    void Load(const LineList& options) override;
    void Save(LineList& options) const override;
    void ApplyTexts() override;
    QString TextSection() const override { return QStringLiteral("Frame_OracleOptions"); }
    TFrame_OracleOptions* Frame() const;
};

// UseUnicode (default true) and Embedded (default false).
class TOptionFrame_MySQL final : public TAbsOptionFrame {
public:
    explicit TOptionFrame_MySQL(TOptionSide side);
    void Load(const LineList& options) override;
    void Save(LineList& options) const override;
    void ApplyTexts() override;
    QString TextSection() const override { return QStringLiteral("Frame_MySQLOption"); }
    TFrame_MySQLOption* Frame() const;
};

// UseUnicode (default true).
class TOptionFrame_Access final : public TAbsOptionFrame {
public:
    explicit TOptionFrame_Access(TOptionSide side);
    void Load(const LineList& options) override;
    void Save(LineList& options) const override;
    void ApplyTexts() override;
    QString TextSection() const override { return QStringLiteral("Frame_AccessOptions"); }
    TFrame_AccessOptions* Frame() const;
};

// The frame of a kind name (ignoring case): "Oracle", "MySQL", "Access"; none for any
// other kind.
std::unique_ptr<TAbsOptionFrame> CreateOptionFrame(const QString& kindName, TOptionSide side);

} // namespace kelvane
