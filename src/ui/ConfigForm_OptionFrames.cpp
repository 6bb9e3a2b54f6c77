/*
 * Shows the provider options of one database as controls and moves them between those controls and
 * an option list. CreateOptionFrame picks the option frame by kind name; each option frame creates
 * a parentless controls frame, which the caller places in a container. Load and Save build their
 * keys through Key, so the source and the destination side keep separate values for the same
 * option. ApplyTexts sets the texts before it calls FitTexts, because the widths depend on the
 * texts and on the frame's current width.
 */
#include "ConfigForm_OptionFrames.h"

#include "ComponentLocalizer.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/QxStringsComponet.h"
#include "foundation/TStringResourceManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <algorithm>

namespace kelvane {

namespace {

constexpr int kFrameWidth = 391;
constexpr int kFrameHeight = 100;

const QString kUseUnicode = QStringLiteral("UseUnicode");
const QString kConnectMode = QStringLiteral("ConnectMode");
const QString kEmbedded = QStringLiteral("Embedded");

// Writes the two words that ReadBoolOption recognises, so a saved check box reads back in the same
// state.
QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// The object name is also the catalogue key of the text, and the box stays without text until the
// frame is localised. The 170 pixels are a starting width that FitWidthToText can only increase.
QCheckBox* NewCheckBox(QWidget* parent, const char* name, int left, int top)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(left, top, 170, 20);
    return box;
}

void PrepareFrame(QFrame* frame, const char* name)
{
    frame->setObjectName(QString::fromLatin1(name));
    frame->resize(kFrameWidth, kFrameHeight);
    frame->setFrameShape(QFrame::NoFrame);
    // The frame localises itself: the dialog's texts never reach its controls.
    MarkEmbeddedFrame(frame);
}

} // namespace

// Never narrows a control, even when `rightLimit` leaves less room than it has. A box at x = 27,
// 170 wide, with limit 203 has room for 176: a text needing 190 gives 176, one needing 172 gives
// 172, one needing 150 leaves 170. Set the text first, since the size hint depends on it.
void FitWidthToText(QWidget* control, int rightLimit)
{
    if (!control)
        return;
    const int wanted = std::max(control->width(), control->sizeHint().width());
    control->resize(std::max(control->width(), std::min(wanted, rightLimit - control->x())),
                    control->height());
}

// The destination key of "UseUnicode" is "DestCon.@UseUnicode". The three-argument arg() replaces
// the placeholders in one pass, so a percent sign in an option name stays as it is.
QString OptionFrameKey(TOptionSide side, const QString& optionName)
{
    const QString sideName = side == TOptionSide::Destination ? QStringLiteral("DestCon.")
                                                              : QStringLiteral("SourceCon.");
    return QStringLiteral("%1%2%3").arg(sideName, QStringLiteral("@"), optionName);
}

// Surrounding blanks are ignored. "TRUE" and "-1" give true, "0" and "0.0" give false; an empty
// text or a word such as "yes" fails the number conversion and gives the default.
bool ReadBoolOption(const LineList& options, const QString& key, bool defaultValue)
{
    const QString text = options.value(key).trimmed();
    if (text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? number != 0 : defaultValue;
}

// ---------------------------------------------------------------- controls frames

TFrame_OracleOptions::TFrame_OracleOptions(QWidget* parent) : QFrame(parent)
{
    PrepareFrame(this, "Frame_OracleOptions");
    m_useUnicode = NewCheckBox(this, "CheckBox_UseUnicode", 27, 22);
    m_connectLabel = new QLabel(this);
    m_connectLabel->setObjectName(QStringLiteral("Label_Connectmode"));
    m_connectLabel->setGeometry(207, 23, 70, 18);
    m_connectMode = new QComboBox(this);
    m_connectMode->setObjectName(QStringLiteral("ComboBox_ConnectMode"));
    m_connectMode->setGeometry(280, 20, 72, 22);
    m_connectMode->addItems({QStringLiteral("cmNormal"), QStringLiteral("cmSysOper"),
                             QStringLiteral("cmSysDBA"), QStringLiteral("cmSysASM")});
}

// The order matters: the label takes the width of its text, the combo box moves clear of it, then
// widens into what is left. A label 80 wide at x = 207 puts the combo box at 207 + 80 + 4 = 291;
// in a frame 391 wide that leaves 96 pixels up to 387. A label of up to 69 pixels keeps it at 280.
void TFrame_OracleOptions::FitTexts()
{
    FitWidthToText(m_useUnicode, 203);
    m_connectLabel->adjustSize();
    const int comboLeft = std::max(280, m_connectLabel->x() + m_connectLabel->width() + 4);
    m_connectMode->move(comboLeft, m_connectMode->y());
    FitWidthToText(m_connectMode, width() - 4);
}

TFrame_MySQLOption::TFrame_MySQLOption(QWidget* parent) : QFrame(parent)
{
    PrepareFrame(this, "Frame_MySQLOption");
    m_useUnicode = NewCheckBox(this, "CheckBox_UseUnicode", 27, 22);
    m_embedded = NewCheckBox(this, "CheckBox_Embedded", 207, 22);
}

void TFrame_MySQLOption::FitTexts()
{
    // The limit 203 stops this box 4 pixels short of the second one at x = 207.
    FitWidthToText(m_useUnicode, 203);
    FitWidthToText(m_embedded, width() - 4);
}

TFrame_AccessOptions::TFrame_AccessOptions(QWidget* parent) : QFrame(parent)
{
    PrepareFrame(this, "Frame_AccessOptions");
    m_useUnicode = NewCheckBox(this, "CheckBox_UseUnicode", 27, 22);
}

void TFrame_AccessOptions::FitTexts()
{
    FitWidthToText(m_useUnicode, width() - 4);
}

// ---------------------------------------------------------------- option frames

TAbsOptionFrame::TAbsOptionFrame(QWidget* controls, TOptionSide side)
    : m_controls(controls), m_side(side)
{
}

TAbsOptionFrame::~TAbsOptionFrame()
{
    // The frame may sit in a group box of the dialog: freeing it takes it out of there.
    // When the group box went first, Qt has freed the frame and the pointer is null.
    delete m_controls.data();
}

TOptionFrame_Oracle::TOptionFrame_Oracle(TOptionSide side)
    : TAbsOptionFrame(new TFrame_OracleOptions(), side)
{
}

void TOptionFrame_Oracle::ApplyTexts()
{
    LocalizeComponent(Frame(), kUniDACUIResource, TextSection());
    Frame()->FitTexts();
}

// The cast holds because the constructor hands exactly this type to the base class. The pointer is
// null once Qt has freed the frame, so Load, Save and ApplyTexts are for use while the controls
// exist.
TFrame_OracleOptions* TOptionFrame_Oracle::Frame() const
{
    return static_cast<TFrame_OracleOptions*>(Controls());
}

void TOptionFrame_Oracle::Load(const LineList& options)
{
    TFrame_OracleOptions* frame = Frame();
    frame->UseUnicode()->setChecked(ReadBoolOption(options, Key(kUseUnicode), true));
    const QString mode = options.value(Key(kConnectMode));
    // Item 0 stands for a missing or unknown mode. Letter case is ignored, so "cmsysdba" selects
    // item 2, and a later Save writes the item's own spelling.
    int index = 0;
    for (int i = 0; i < frame->ConnectMode()->count(); ++i)
        if (frame->ConnectMode()->itemText(i).compare(mode, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    frame->ConnectMode()->setCurrentIndex(index);
}

void TOptionFrame_Oracle::Save(LineList& options) const
{
    TFrame_OracleOptions* frame = Frame();
    options.setValue(Key(kUseUnicode), BoolText(frame->UseUnicode()->isChecked()));
    options.setValue(Key(kConnectMode), frame->ConnectMode()->currentText());
}

TOptionFrame_MySQL::TOptionFrame_MySQL(TOptionSide side)
    : TAbsOptionFrame(new TFrame_MySQLOption(), side)
{
}

void TOptionFrame_MySQL::ApplyTexts()
{
    LocalizeComponent(Frame(), kUniDACUIResource, TextSection());
    Frame()->FitTexts();
}

TFrame_MySQLOption* TOptionFrame_MySQL::Frame() const
{
    return static_cast<TFrame_MySQLOption*>(Controls());
}

void TOptionFrame_MySQL::Load(const LineList& options)
{
    TFrame_MySQLOption* frame = Frame();
    frame->UseUnicode()->setChecked(ReadBoolOption(options, Key(kUseUnicode), true));
    frame->Embedded()->setChecked(ReadBoolOption(options, Key(kEmbedded), false));
}

void TOptionFrame_MySQL::Save(LineList& options) const
{
    TFrame_MySQLOption* frame = Frame();
    options.setValue(Key(kUseUnicode), BoolText(frame->UseUnicode()->isChecked()));
    options.setValue(Key(kEmbedded), BoolText(frame->Embedded()->isChecked()));
}

TOptionFrame_Access::TOptionFrame_Access(TOptionSide side)
    : TAbsOptionFrame(new TFrame_AccessOptions(), side)
{
}

void TOptionFrame_Access::ApplyTexts()
{
    LocalizeComponent(Frame(), kUniDACUIResource, TextSection());
    Frame()->FitTexts();
}

TFrame_AccessOptions* TOptionFrame_Access::Frame() const
{
    return static_cast<TFrame_AccessOptions*>(Controls());
}

void TOptionFrame_Access::Load(const LineList& options)
{
    Frame()->UseUnicode()->setChecked(ReadBoolOption(options, Key(kUseUnicode), true));
}

void TOptionFrame_Access::Save(LineList& options) const
{
    options.setValue(Key(kUseUnicode), BoolText(Frame()->UseUnicode()->isChecked()));
}

// Callers must test the result: for a kind without an option frame there is nothing to load, place
// or save.
std::unique_ptr<TAbsOptionFrame> CreateOptionFrame(const QString& kindName, TOptionSide side)
{
    if (kindName.compare(QStringLiteral("Oracle"), Qt::CaseInsensitive) == 0)
        return std::make_unique<TOptionFrame_Oracle>(side);
    if (kindName.compare(QStringLiteral("MySQL"), Qt::CaseInsensitive) == 0)
        return std::make_unique<TOptionFrame_MySQL>(side);
    if (kindName.compare(QStringLiteral("Access"), Qt::CaseInsensitive) == 0)
        return std::make_unique<TOptionFrame_Access>(side);
    return nullptr;
}

} // namespace kelvane
