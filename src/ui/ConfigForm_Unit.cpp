/*
 * Builds the options dialog in code, fills it from the global options and writes the choices back
 * on Save. The constructor creates the controls, registers ApplyTexts as the language listener,
 * then runs ApplyTexts and LoadValues. ApplyTexts also replaces both option frames, which load
 * their own stored options, while LoadValues handles the switches and the path. Edits stay in the
 * controls until Save copies switches and frames into the global options; SaveOptionsAfterDialog
 * then deals with the path and the options file.
 */
#include "ConfigForm_Unit.h"

#include "ComponentLocalizer.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/GlobalOptions.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace kelvane {

namespace {

const QString kSection = QStringLiteral("Form_Config");
const QString kSourceKind = QStringLiteral("MySQL");
const QString kDestKind = QStringLiteral("Oracle");
const QString kBaseInitPath = QStringLiteral("BaseInitPath");
// Identifies the listener together with `this`: the destructor must pass the same pair that the
// constructor registered.
constexpr quint64 kLanguageHandlerId = 0x436f6e666967466d; // "ConfigFm"

// The check boxes in the order of loading and saving, with their global options.
struct SwitchBox {
    const char* Name;
    const char* Option;
};
// Each name must match an object name given in the constructor, since LoadValues and Save skip a
// box they cannot find. The option name may differ from the box's: "CheckBox_AutoExtend" stores
// "ExtendField".
constexpr SwitchBox kSwitches[] = {
    {"CheckBox_BlankStrIsNull", "BlankStrIsNull"},
    {"CheckBox_SameTableName", "SameTableName"},
    {"CheckBox_AutoChangeFieldNotNull", "AutoChangeFieldNotNull"},
    {"CheckBox_SelectFields", "SelectFields"},
    {"CheckBox_WebMessage", "ShowWebMessage"},
    {"CheckBox_AutoExtend", "ExtendField"},
};

QCheckBox* NewCheckBox(QWidget* parent, const char* name, int left, int top)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(left, top, 175, 20);
    return box;
}

QGroupBox* NewGroup(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* group = new QGroupBox(parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(left, top, width, height);
    return group;
}

// Compares cleaned path texts, so "/srv/data/" and "/srv/./data" count as the same folder;
// symbolic links are not resolved.
bool SameFolder(const QString& a, const QString& b)
{
#if defined(Q_OS_WIN)
    constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive; // the file system's own rule
#endif
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), kCase) == 0;
}

} // namespace

TForm_Config::TForm_Config(QWidget* parent)
    : QDialog(parent), m_folderDialog(std::make_unique<QFileDialog>())
{
    setObjectName(QStringLiteral("Form_Config"));
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setGeometry(0, 0, 177, kClientHeight);
    m_image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_imageTopRight = new QLabel(this);
    m_imageTopRight->setObjectName(QStringLiteral("Image_TopRight"));
    m_imageTopRight->setGeometry(177, 0, 180, kClientHeight);
    m_imageTopRight->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_imageTopRight->setAttribute(Qt::WA_TransparentForMouseEvents);

    QGroupBox* path = NewGroup(this, "GroupBox_Path", 156, 15, 391, 100);
    m_editPath = new QLineEdit(path);
    m_editPath->setObjectName(QStringLiteral("Edit_Path"));
    m_editPath->setGeometry(27, 24, 323, 22);
    m_buttonPath = new QToolButton(path);
    m_buttonPath->setObjectName(QStringLiteral("SpeedButton_Path"));
    m_buttonPath->setGeometry(356, 18, 32, 32);
    m_buttonPath->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_buttonPath->setIconSize(QSize(24, 24));
    NewCheckBox(path, "CheckBox_WebMessage", 27, 70);

    QGroupBox* match = NewGroup(this, "GroupBox_Match", 156, 121, 391, 116);
    NewCheckBox(match, "CheckBox_BlankStrIsNull", 27, 22);
    NewCheckBox(match, "CheckBox_SameTableName", 207, 22);
    NewCheckBox(match, "CheckBox_AutoChangeFieldNotNull", 27, 53);
    NewCheckBox(match, "CheckBox_SelectFields", 207, 53);
    NewCheckBox(match, "CheckBox_AutoExtend", 27, 85);

    m_groupSource = NewGroup(this, "GroupBox_Source", 156, 243, 391, 74);
    m_groupDest = NewGroup(this, "GroupBox_Dest", 156, 323, 391, 74);

    m_buttonSave = new QPushButton(this);
    m_buttonSave->setObjectName(QStringLiteral("Button_Save"));
    m_buttonSave->setGeometry(238, 413, 75, 25);
    m_buttonCancel = new QPushButton(this);
    m_buttonCancel->setObjectName(QStringLiteral("Button_Cancel"));
    m_buttonCancel->setGeometry(390, 413, 75, 25);
    // The pictures reach under the group boxes, which start at x = 156 while the left picture is
    // 177 wide; lowering keeps them behind the controls.
    m_image1->lower();
    m_imageTopRight->lower();

    m_folderDialog->setFileMode(QFileDialog::Directory);
    m_folderDialog->setOption(QFileDialog::ShowDirsOnly, true);
    m_folderDialog->setAcceptMode(QFileDialog::AcceptOpen);

    connect(m_buttonSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(m_buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_buttonPath, &QToolButton::clicked, this, [this] { choosePath(); });

    // From here on a language change can run ApplyTexts, so the controls it uses must already
    // exist.
    StringResourceManager().AddLanguageListener(kLanguageHandlerId, this, [this] { ApplyTexts(); });
    ApplyTexts();
    LoadValues();
}

TForm_Config::~TForm_Config()
{
    // Unregistering comes first, so that no language change calls ApplyTexts on a dialog being
    // destroyed. The frames go while the group boxes still exist, so each option frame deletes its
    // own controls and takes them out of the group.
    StringResourceManager().RemoveLanguageListener(kLanguageHandlerId, this);
    m_sourceFrame.reset();
    m_destFrame.reset();
}

void TForm_Config::SetPictures(const QPixmap& leftPicture, const QPixmap& topRightPicture)
{
    m_image1->setPixmap(leftPicture);
    m_imageTopRight->setPixmap(topRightPicture);
}

// Searches at any depth, so boxes inside the group boxes are found; null when no box has the name.
// Both option frames contain a "CheckBox_UseUnicode", so reach those through SourceFrame or
// DestFrame instead.
QCheckBox* TForm_Config::CheckBox(const char* name) const
{
    return findChild<QCheckBox*>(QString::fromLatin1(name));
}

QString TForm_Config::PathText() const
{
    return m_editPath->text();
}

void TForm_Config::ApplyTexts()
{
    QFont windowFont = font();
    ApplyLanguageFont(windowFont);
    setFont(windowFont);
    LocalizeComponent(this, kMainDataResource, kSection);
    // LocalizeComponent has just set both captions to the plain catalogue text, so the kind names
    // must be put in after it.
    m_groupSource->setTitle(FormatText(GetText(kMainDataResource, kSection, QStringLiteral("GroupBox_Source")),
                                       {kSourceKind}));
    m_groupDest->setTitle(FormatText(GetText(kMainDataResource, kSection, QStringLiteral("GroupBox_Dest")),
                                     {kDestKind}));
    // The designed widths fit the designed font; a wider fallback font gets the room
    // there is up to the next column or the group's edge.
    const struct {
        const char* Name;
        int RightLimit;
    } fits[] = {{"CheckBox_BlankStrIsNull", 203}, {"CheckBox_SameTableName", 387},
                {"CheckBox_AutoChangeFieldNotNull", 203}, {"CheckBox_SelectFields", 387},
                {"CheckBox_AutoExtend", 387}, {"CheckBox_WebMessage", 387}};
    // These boxes live as long as the dialog and are only ever widened here, so a width gained in
    // one language stays after a change to another.
    for (const auto& fit : fits)
        FitWidthToText(CheckBox(fit.Name), fit.RightLimit);
    recreateFrame(m_sourceFrame, kSourceKind, TOptionSide::Source, m_groupSource);
    recreateFrame(m_destFrame, kDestKind, TOptionSide::Destination, m_groupDest);
}

void TForm_Config::recreateFrame(std::unique_ptr<TAbsOptionFrame>& frame, const QString& kindName,
                                 TOptionSide side, QGroupBox* group)
{
    // The old frame goes first, which takes its controls out of the group before the new ones
    // arrive. The new frame loads the stored options, so unsaved edits in the old one are not
    // carried over.
    frame.reset();
    frame = CreateOptionFrame(kindName, side);
    if (!frame)
        return;
    frame->Load(GlobalOptions());
    QWidget* controls = frame->Controls();
    // Changing the parent hides a widget, hence the show() at the end. The size is set before
    // ApplyTexts because FitTexts takes its right limit from the frame's width.
    controls->setParent(group);
    controls->setGeometry(0, 0, group->width(), group->height());
    frame->ApplyTexts();
    controls->show();
}

void TForm_Config::LoadValues()
{
    for (const SwitchBox& box : kSwitches)
        if (QCheckBox* check = CheckBox(box.Name))
            check->setChecked(GetBoolOption(QString::fromLatin1(box.Option)));
    // A blank stored path shows the data folder in use, with the platform's separators. The
    // tooltip repeats the path, as a long one does not fit the field.
    QString path = GlobalOptions().value(kBaseInitPath);
    if (IsBlank(path))
        path = QDir::toNativeSeparators(DataFolder());
    m_editPath->setText(path);
    m_editPath->setToolTip(IsBlank(path) ? QString() : path);
}

void TForm_Config::Save()
{
    for (const SwitchBox& box : kSwitches)
        if (const QCheckBox* check = CheckBox(box.Name))
            SetBoolOption(QString::fromLatin1(box.Option), check->isChecked());
    if (m_sourceFrame)
        m_sourceFrame->Save(GlobalOptions());
    if (m_destFrame)
        m_destFrame->Save(GlobalOptions());
    // Set before accept() closes the dialog, so the flag is valid once exec() returns.
    m_saved = true;
    accept();
}

void TForm_Config::choosePath()
{
    // The dialog object is reused, so its title is set on each call in case the language has
    // changed.
    m_folderDialog->setWindowTitle(StringResourceText(9000));
    const QString current = m_editPath->text().trimmed();
    if (!IsBlank(current) && QFileInfo(current).isDir())
        m_folderDialog->setDirectory(current);
    if (m_folderDialog->exec() != QDialog::Accepted || m_folderDialog->selectedFiles().isEmpty())
        return;
    const QString chosen = QDir::toNativeSeparators(m_folderDialog->selectedFiles().constFirst());
    m_editPath->setText(chosen);
    m_editPath->setToolTip(chosen);
}

void SaveOptionsAfterDialog(const QString& pathText)
{
    // Trailing separators are cut here and one is put back below, so "/srv/data//" becomes
    // "/srv/data/". A relative path is made absolute against the process's current folder.
    const QString trimmed = TrimTrailingSeparators(pathText.trimmed());
    if (IsBlank(trimmed)) {
        // A blank path stands for the default data folder, not for the root folder.
        if (!IsBlank(DataFolderOverride())) {
            SetDataFolderOverride(QString());
            SaveDataFolderOverride();
        }
    } else {
        const QString path =
            WithTrailingSeparator(QDir::toNativeSeparators(QFileInfo(trimmed).absoluteFilePath()));
        // Confirming the folder already in use stores no override, so a default folder remains the
        // default.
        if (!SameFolder(path, DataFolder())) {
            SetDataFolderOverride(path);
            SaveDataFolderOverride();
        }
    }
    // Must come last: the options file belongs to the data folder, which the steps above may just
    // have changed.
    SaveGlobalOptions();
}

} // namespace kelvane
