/*
 * Builds the wizard steps in which the user enters the connection settings of a database, and the
 * step that chooses the destination kind. Entering a step calls the frame's Show, which registers
 * its LeaveCheck with the context and loads texts and current values into the controls. LeaveCheck
 * validates the input and, in the frames that complete a connection, tests it with a scratch copy
 * before StoreSettings writes to the configuration. The steps of one configuration share its
 * settings, so a later step starts from what an earlier one stored. Hidden edits carry values that
 * a frame needs but does not show.
 */
#include "UniDACCfgFrames.h"

#include "ComponentLocalizer.h"

#include "database/UniDACDBConectConfig_Unit.h"
#include "database/pack/Pack.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace kelvane {

namespace {

const QString kGlobalSection = QStringLiteral("global");
// The two texts that the hidden Edit_Direct holds for the Oracle mode. They are compared exactly,
// so any other spelling, such as "true", counts as client mode.
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");
const QString kMysqlDefaultPort = QStringLiteral("3306");
const QString kOracleDefaultPort = QStringLiteral("1521");
const QString kSQLiteNameMapping = QStringLiteral("SQLiteFrame_ComponentNameMapping");
const QString kDestKindSection = QStringLiteral("DestKindFrame");

// The column of the labels and of the edits inside the frames and their groups.
constexpr int kLabelWidth = 110;
constexpr int kEditLeft = 130;
constexpr int kEditWidth = 190;
constexpr int kRowHeight = 23;

// Creates a child that `parent` owns. The object name is more than decoration: the Oracle details
// frame finds its labels by it.
template <typename W>
W* named(QWidget* parent, const char* name)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The text starts at y 18, so `height` decides where the frame's content can begin: 36 ends at 54,
// above groups placed at 64, and 64 ends at 82, above rows placed at 92 or 96.
QLabel* helpLabel(QWidget* parent, int height)
{
    auto* label = named<QLabel>(parent, "Label_Help");
    label->setGeometry(20, 18, 330, height);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// A label and its edit on one row.
QLineEdit* labelledEdit(QWidget* parent, const char* labelName, const char* editName, int top,
                        int left = 20)
{
    auto* label = named<QLabel>(parent, labelName);
    label->setGeometry(left, top + 1, kLabelWidth, kRowHeight - 2);
    auto* edit = named<QLineEdit>(parent, editName);
    // The edit begins where the label ends, at left + 110: the default 20 puts it at 130, and 14
    // inside a group box puts it at 124.
    edit->setGeometry(left + kEditLeft - 20, top, kEditWidth, kRowHeight);
    label->setBuddy(edit);
    return edit;
}

// Holds a setting that the user does not edit here. It is filled and collected like a visible
// edit, and the frame's code reads or writes it where needed.
QLineEdit* hiddenEdit(QWidget* parent, const char* name)
{
    auto* edit = named<QLineEdit>(parent, name);
    edit->hide();
    return edit;
}

// Answers the same edit, so that the call can wrap labelledEdit.
QLineEdit* passwordEdit(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Spaces alone count as blank. The edit's own text is not changed.
bool isBlank(const QLineEdit* edit)
{
    return edit->text().trimmed().isEmpty();
}

} // namespace

// ---------------------------------------------------------------- TUinDACUIFrame

TUinDACUIFrame::TUinDACUIFrame(std::unique_ptr<IUIControl> control, TUniDACDBConectConfig& config)
    : TEventUIFrame(std::move(control), QStringLiteral("title"), &config, false), m_config(config)
{
    SetTextModule(kUniDACUIResource);
    SetTextSection(kGlobalSection);
}

QString TUinDACUIFrame::Title() const
{
    // Taken from the configuration instead of the text section, so all steps of one configuration
    // ask the same source for their title.
    return m_config.StepTitle();
}

// ---------------------------------------------------------------- TUniDACCfgFrame

TUniDACCfgFrame::TUniDACCfgFrame(QString textSection, QString nameMappingSection, QWidget* parent)
    : TStepFrame(parent),
      m_textSection(std::move(textSection)),
      m_nameMappingSection(std::move(nameMappingSection))
{
}

// Null when no owner object has been set or when it is of another type. The callers below
// therefore check the result before using it.
TUniDACDBConectConfig* TUniDACCfgFrame::Config() const
{
    return dynamic_cast<TUniDACDBConectConfig*>(FrameOnwerObject());
}

QString TUniDACCfgFrame::Text(const QString& key) const
{
    return GetText(kUniDACUIResource, m_textSection, key);
}

// Looked up by section name on each call. The two MySQL frames share one mapping, and so do the
// two Oracle frames.
const LineList* TUniDACCfgFrame::NameMapping() const
{
    return UniDACResourceSection(m_nameMappingSection);
}

void TUniDACCfgFrame::Show()
{
    // Registered anew on each entry, because the context belongs to the step's last entry. The
    // handler keeps a plain pointer to this frame, which must therefore outlive it. Without a
    // context the controls are still loaded.
    if (IUIContext* context = Context())
        context->SetOnNext([this] { return LeaveCheck(); });
    DoShow();
}

void TUniDACCfgFrame::ApplyTexts()
{
    LocalizeComponent(this, kUniDACUIResource, m_textSection);
}

void TUniDACCfgFrame::FillControls()
{
    TUniDACDBConectConfig* config = Config();
    // Reads the configuration's live settings, which is how a second step gets to see what the
    // first one stored.
    FillFromSettings(this, NameMapping(), config ? &config->Settings() : nullptr);
}

void TUniDACCfgFrame::CollectControls(LineList& settings) const
{
    // The cast lets const callers such as ScratchSettings collect through a helper that takes a
    // non-const widget.
    CollectToSettings(const_cast<TUniDACCfgFrame*>(this), NameMapping(), settings, true);
}

// Starts from an empty list, not from the stored settings, so it holds just what this frame's
// controls supply plus the provider name. A value that a connection needs must therefore have a
// control here, if need be a hidden one. The configuration itself stays untouched until
// StoreSettings.
LineList TUniDACCfgFrame::ScratchSettings() const
{
    LineList scratch;
    CollectControls(scratch);
    if (const TUniDACDBConectConfig* config = Config())
        scratch.setValue(SettingsKey::ProviderName, config->ProviderName());
    return scratch;
}

bool TUniDACCfgFrame::TestConnection(QString& message) const
{
    TUniDACDBConectConfig* config = Config();
    if (!config) {
        // Without a configuration the test counts as failed, and this text becomes the reason that
        // TestOrConfirm passes on.
        message = QStringLiteral("The step has no connection configuration");
        return false;
    }
    return config->TestConnection(ScratchSettings(), message);
}

// Connects with the current input and answers the open connection, which the caller then owns. On
// a failed connect or an exception the answer is null with the reason in `message`; without a
// configuration it is null and `message` keeps its value.
std::unique_ptr<IDBConnection> TUniDACCfgFrame::OpenTestConnection(QString& message,
                                                                   bool withoutDatabase) const
{
    TUniDACDBConectConfig* config = Config();
    if (!config)
        return nullptr;
    LineList settings = ScratchSettings();
    // Blanks the name in the scratch copy only; the edit and the stored settings keep theirs.
    if (withoutDatabase)
        settings.setValue(SettingsKey::Database, QString());
    try {
        std::unique_ptr<IDBConnection> connection = config->CreateConnectionFrom(settings);
        // A connection that fails to open is destroyed on leaving this block, and null is answered
        // below.
        if (connection->Connect(message, false))
            return connection;
    } catch (const std::exception& error) {
        // The program's own errors carry their text as a QString; for other exceptions what() is
        // read as UTF-8.
        const auto* kelvaneError = dynamic_cast<const EKelvaneError*>(&error);
        message = kelvaneError ? kelvaneError->message() : QString::fromUtf8(error.what());
    }
    return nullptr;
}

// A failed test does not have to stop the user: ConfirmFailedTest decides with the failure text.
// Settings that do not connect can therefore be stored.
bool TUniDACCfgFrame::TestOrConfirm() const
{
    QString message;
    if (TestConnection(message))
        return true;
    return ConfirmFailedTest(message);
}

void TUniDACCfgFrame::StoreSettings()
{
    TUniDACDBConectConfig* config = Config();
    if (!config)
        return;
    // Writes directly into the configuration, so the leave checks call this last, after validation
    // and test.
    CollectControls(config->Settings());
    // Set after collecting, so that the configuration's own provider name wins over anything the
    // controls supplied.
    config->Settings().setValue(SettingsKey::ProviderName, config->ProviderName());
}

// ---------------------------------------------------------------- MySQL connection

TUniDACCfgMysql_Frame::TUniDACCfgMysql_Frame(QWidget* parent)
    : TUniDACCfgFrame(QStringLiteral("MysqlFrame"), kMysqlFrameNameMapping, parent)
{
    setObjectName(QStringLiteral("UniDACCfgMysql_Frame"));
    helpLabel(this, 36);

    auto* user = named<QGroupBox>(this, "GroupBox_User");
    user->setGeometry(20, 64, 330, 92);
    m_editUserName = labelledEdit(user, "Label_UserName", "Edit_UserName", 26, 14);
    m_editPassword = passwordEdit(labelledEdit(user, "Label_Password", "Edit_Password", 58, 14));

    auto* link = named<QGroupBox>(this, "RadioGroup_Link");
    link->setGeometry(20, 166, 330, 92);
    // Both buttons have the group box as parent, which makes Qt treat them as mutually exclusive
    // without a QButtonGroup.
    m_radioLocal = named<QRadioButton>(link, "RadioButton_Local");
    m_radioLocal->setGeometry(14, 26, 200, 22);
    m_radioLocal->setChecked(true);
    m_radioRemote = named<QRadioButton>(link, "RadioButton_Remote");
    m_radioRemote->setGeometry(14, 58, 90, 22);
    m_labelIP = named<QLabel>(link, "Label_IP");
    m_labelIP->setGeometry(110, 59, 36, 21);
    m_editServer = named<QLineEdit>(link, "Edit_Server");
    m_editServer->setGeometry(150, 58, 166, kRowHeight);
    m_labelIP->setBuddy(m_editServer);

    auto* port = named<QGroupBox>(this, "GroupBox_Port");
    port->setGeometry(20, 268, 330, 62);
    m_editPort = named<QLineEdit>(port, "Edit_Port");
    m_editPort->setGeometry(14, 26, 100, kRowHeight);

    // The database is chosen in the next step. This edit carries the stored name along, so that
    // collecting from this frame still includes it.
    m_editDatabase = hiddenEdit(this, "Edit_Database");

    // A change of choice toggles both buttons and so calls linkChanged twice. That does no harm,
    // since it merely reads the current state.
    connect(m_radioLocal, &QRadioButton::toggled, this, [this] { linkChanged(); });
    connect(m_radioRemote, &QRadioButton::toggled, this, [this] { linkChanged(); });
}

void TUniDACCfgMysql_Frame::linkChanged()
{
    const bool remote = m_radioRemote->isChecked();
    // The enabled state is also what LeaveCheck goes by: a disabled server edit is not required to
    // have a value.
    m_editServer->setEnabled(remote);
    m_labelIP->setEnabled(remote);
    m_editServer->setVisible(remote);
    m_labelIP->setVisible(remote);
}

void TUniDACCfgMysql_Frame::DoShow()
{
    PlaceHelpImage(kHelpMysqlConnection);
    ApplyTexts();
    // The choice between local and remote has no setting of its own but follows from the server
    // name: a stored "db1" selects Remote, a blank one Local. LeaveCheck keeps to this by clearing
    // the server for Local.
    FillControls();
    if (!isBlank(m_editServer))
        m_radioRemote->setChecked(true);
    else
        m_radioLocal->setChecked(true);
    // Needed although the buttons are connected: setChecked emits nothing when the button is
    // already checked, as Local is on a first entry without a server.
    linkChanged();
    // isVisibleTo asks whether the edit would show once the frame does. isVisible would answer
    // false as long as the frame itself is not on screen.
    if (m_editPort->isVisibleTo(this) && isBlank(m_editPort))
        m_editPort->setText(kMysqlDefaultPort);
    m_editUserName->setFocus(Qt::OtherFocusReason);
}

bool TUniDACCfgMysql_Frame::LeaveCheck()
{
    // The first failing check ends the attempt, with the focus on the edit concerned. No
    // connection is tried and nothing is stored before the simple checks have passed.
    if (isBlank(m_editUserName))
        return Fail(Text(QStringLiteral("inputUsernameError")), m_editUserName);
    if (m_editServer->isEnabled() && isBlank(m_editServer))
        return Fail(Text(QStringLiteral("inputIpError")), m_editServer);
    if (isBlank(m_editPort))
        return Fail(Text(QStringLiteral("inputPortError")), m_editPort);
    // A local server is reached without a host name.
    if (m_radioLocal->isChecked())
        m_editServer->clear();
    // Has to follow the clearing above, because test and store both collect from the controls. A
    // name typed under Remote before switching to Local would otherwise be used, and would select
    // Remote again on the next entry.
    if (!TestOrConfirm())
        return false;
    StoreSettings();
    return true;
}

// ---------------------------------------------------------------- MySQL database

TUniDACCfgMysql_Frame_2::TUniDACCfgMysql_Frame_2(QWidget* parent)
    : TUniDACCfgFrame(QStringLiteral("MysqlFrame"), kMysqlFrameNameMapping, parent)
{
    setObjectName(QStringLiteral("UniDACCfgMysql_Frame_2"));
    helpLabel(this, 36);
    auto* label = named<QLabel>(this, "Label_SelectDatabase");
    label->setGeometry(20, 64, 330, 20);
    m_listDatabase = named<QListWidget>(this, "ListBox_database");
    m_listDatabase->setGeometry(20, 88, 330, 260);
    m_listDatabase->setSelectionMode(QAbstractItemView::SingleSelection);
    label->setBuddy(m_listDatabase);
    // These four repeat the values of the previous step. ScratchSettings collects from this frame
    // alone, so without them the connections made here would lack user, password, server and port.
    hiddenEdit(this, "Edit_UserName");
    hiddenEdit(this, "Edit_Password");
    hiddenEdit(this, "Edit_Server");
    hiddenEdit(this, "Edit_Port");
    m_editDatabase = hiddenEdit(this, "Edit_Database");

    // Covers a click on the item that is already current, for which currentItemChanged is not
    // emitted. This matters when the edit was cleared or the current item was set with signals
    // blocked.
    connect(m_listDatabase, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item)
            m_editDatabase->setText(item->text());
    });
    // Covers selection by keyboard. The handler takes only the new item, which is null when the
    // list loses its current item; the edit then keeps its text.
    connect(m_listDatabase, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) {
                if (item)
                    m_editDatabase->setText(item->text());
            });
}

void TUniDACCfgMysql_Frame_2::DoShow()
{
    PlaceHelpImage(kHelpMysqlDatabase);
    ApplyTexts();
    // Must precede fillDatabaseList, which connects with the values of the hidden edits and looks
    // for the stored name in Edit_Database.
    FillControls();
    fillDatabaseList();
    m_listDatabase->setFocus(Qt::OtherFocusReason);
}

void TUniDACCfgMysql_Frame_2::fillDatabaseList()
{
    QString message;
    // The list comes from a connection without database: a stored name the server does
    // not have must not keep the list from being read (it is cleared below).
    std::unique_ptr<IDBConnection> connection = OpenTestConnection(message, true);
    // A server that cannot be reached leaves the list as it was, without a message:
    // the leave check reports the failed test.
    if (!connection)
        return;
    // The names are owned here, so the connection can be closed before they are used.
    std::unique_ptr<LineList> names = connection->GetDatabaseNames();
    connection->Disconnect();
    if (!names)
        return;
    // Filling the list selects nothing by itself; the choice below decides.
    const QSignalBlocker blocker(m_listDatabase);
    m_listDatabase->clear();
    m_listDatabase->addItems(names->lines());
    // Three cases follow. With no stored name the first database is selected. A stored name in the
    // list is selected there. One that is missing is cleared, so that LeaveCheck asks for a
    // choice.
    const QString stored = m_editDatabase->text().trimmed();
    if (stored.isEmpty()) {
        if (m_listDatabase->count() > 0) {
            m_listDatabase->setCurrentRow(0);
            // Set by hand, because the blocked signals keep setCurrentRow from reaching the edit.
            m_editDatabase->setText(m_listDatabase->item(0)->text());
        }
        return;
    }
    // MatchFixedString compares the whole text without regard to case: a stored "Shop" finds
    // "shop". The edit then keeps "Shop", since the signals are blocked.
    const QList<QListWidgetItem*> found = m_listDatabase->findItems(stored, Qt::MatchFixedString);
    if (found.isEmpty())
        m_editDatabase->clear();
    else
        m_listDatabase->setCurrentItem(found.first());
}

bool TUniDACCfgMysql_Frame_2::LeaveCheck()
{
    // The edit is hidden, so the focus goes to the list where the user can act.
    if (isBlank(m_editDatabase))
        return Fail(Text(QStringLiteral("inputDatabaseError")), m_listDatabase);
    // This connection includes the chosen database, unlike the one that read the list.
    if (!TestOrConfirm())
        return false;
    StoreSettings();
    return true;
}

// ---------------------------------------------------------------- Oracle mode

TUniDACCfgOracle_Frame_1::TUniDACCfgOracle_Frame_1(QWidget* parent)
    : TUniDACCfgFrame(QStringLiteral("OracleFrame"), kOracleFrameNameMapping, parent)
{
    setObjectName(QStringLiteral("UniDACCfgOracle_Frame_1"));
    helpLabel(this, 64);
    auto* link = named<QGroupBox>(this, "RadioGroup_Link");
    link->setGeometry(20, 92, 330, 250);
    m_radioClient = named<QRadioButton>(link, "RadioButton_Client");
    m_radioClient->setGeometry(14, 26, 200, 22);
    m_radioClient->setChecked(true);
    auto* clientText = named<QLabel>(link, "Label_Client");
    clientText->setGeometry(34, 50, 282, 36);
    clientText->setWordWrap(true);
    m_radioDirect = named<QRadioButton>(link, "RadioButton_Direct");
    m_radioDirect->setGeometry(14, 96, 200, 22);
    auto* directText = named<QLabel>(link, "Label_Direct");
    directText->setGeometry(34, 120, 282, 36);
    directText->setWordWrap(true);
    auto* directText2 = named<QLabel>(link, "Label_Direct2");
    directText2->setGeometry(34, 160, 282, 52);
    directText2->setWordWrap(true);
    // Holds the mode as "True" or "False"; the radio buttons are merely its display.
    m_editDirect = hiddenEdit(this, "Edit_Direct");
    // Not changed in this step. It carries the stored server text along until the details step
    // composes a new one.
    m_editServer = hiddenEdit(this, "Edit_Server");
}

void TUniDACCfgOracle_Frame_1::radioClicked()
{
    m_editDirect->setText(m_radioDirect->isChecked() ? kTrue : kFalse);
}

void TUniDACCfgOracle_Frame_1::DoShow()
{
    PlaceHelpImage(kHelpOracleMode);
    // Loading the settings must not count as a click.
    if (m_clicksAttached) {
        // DoShow attaches the handlers on each entry. Without this removal a second entry would
        // leave two handlers on each button.
        disconnect(m_radioClient, &QRadioButton::clicked, this, nullptr);
        disconnect(m_radioDirect, &QRadioButton::clicked, this, nullptr);
        m_clicksAttached = false;
    }
    ApplyTexts();
    FillControls();
    // Anything but "True" selects the client mode, including the blank text of a configuration
    // without a stored mode.
    if (m_editDirect->text() == kTrue)
        m_radioDirect->setChecked(true);
    else
        m_radioClient->setChecked(true);
    connect(m_radioClient, &QRadioButton::clicked, this, [this] { radioClicked(); });
    connect(m_radioDirect, &QRadioButton::clicked, this, [this] { radioClicked(); });
    m_clicksAttached = true;
}

bool TUniDACCfgOracle_Frame_1::LeaveCheck()
{
    // Called without a click, because the user may accept the preselected button. The hidden edit
    // could then still be blank, and this writes "False" for client mode.
    radioClicked();
    // No connection test here: user name, password and service are entered in the details step.
    StoreSettings();
    return true;
}

// ---------------------------------------------------------------- Oracle details

TUniDACCfgOracle_Frame::TUniDACCfgOracle_Frame(QWidget* parent)
    : TUniDACCfgFrame(QStringLiteral("OracleFrame"), kOracleFrameNameMapping, parent)
{
    setObjectName(QStringLiteral("UniDACCfgOracle_Frame"));
    helpLabel(this, 64);
    m_editUserName = labelledEdit(this, "Label_UserName", "Edit_UserName", 96);
    m_editPassword = passwordEdit(labelledEdit(this, "Label_Password", "Edit_Password", 132));
    m_editService = labelledEdit(this, "Label_Service", "Edit_Service", 168);
    m_editIP = labelledEdit(this, "Label_IP", "Edit_IP", 204);
    // labelledEdit answers only the edit, so the label is found by its object name. A renamed
    // label would give null here, and DoShow uses the pointer unchecked.
    m_labelIP = findChild<QLabel*>(QStringLiteral("Label_IP"));
    m_editPort = labelledEdit(this, "Label_Port", "Edit_Port", 240);
    m_labelPort = findChild<QLabel*>(QStringLiteral("Label_Port"));
    // Brings in the mode stored by the previous step, which decides what this frame shows and
    // requires.
    m_editDirect = hiddenEdit(this, "Edit_Direct");
    m_editServer = hiddenEdit(this, "Edit_Server");
}

// Reads the hidden edit, so the answer is meaningful only after FillControls has loaded the
// settings.
bool TUniDACCfgOracle_Frame::direct() const
{
    return m_editDirect->text() == kTrue;
}

void TUniDACCfgOracle_Frame::DoShow()
{
    PlaceHelpImage(kHelpOracleDetails);
    ApplyTexts();
    FillControls();
    // The service shown is derived from the stored server text, the same setting that LeaveCheck
    // composes from service, IP and port. It replaces whatever FillControls put into the field.
    m_editService->setText(OracleServiceOfServer(m_editServer->text()));
    // Client mode needs only the service, so IP and port are hidden. LeaveCheck takes their
    // visibility as the sign of whether they are required.
    const bool directMode = direct();
    for (QWidget* widget : {static_cast<QWidget*>(m_labelIP), static_cast<QWidget*>(m_editIP),
                            static_cast<QWidget*>(m_labelPort), static_cast<QWidget*>(m_editPort)})
        widget->setVisible(directMode);
    // In client mode the port is hidden and gets no default; in direct mode a blank one becomes
    // 1521.
    if (m_editPort->isVisibleTo(this) && isBlank(m_editPort))
        m_editPort->setText(kOracleDefaultPort);
    m_editIP->setEnabled(true);
    m_editPort->setEnabled(true);
    m_editUserName->setFocus(Qt::OtherFocusReason);
}

bool TUniDACCfgOracle_Frame::LeaveCheck()
{
    const bool directMode = direct();
    // Composed before the test and the store, which both collect the hidden server edit. Blank
    // input does no harm: a failed check below returns before the text is used, and the next
    // attempt composes it again.
    m_editServer->setText(ComposeOracleServer(directMode, m_editIP->text().trimmed(),
                                              m_editPort->text().trimmed(),
                                              m_editService->text().trimmed()));
    if (isBlank(m_editUserName))
        return Fail(Text(QStringLiteral("inputUsernameError")), m_editUserName);
    if (isBlank(m_editService))
        return Fail(Text(QStringLiteral("inputServiceError")), m_editService);
    // In client mode both edits are hidden, so this check and the next are skipped.
    if (m_editIP->isVisibleTo(this) && isBlank(m_editIP))
        return Fail(Text(QStringLiteral("inputIpError")), m_editIP);
    if (m_editPort->isVisibleTo(this) && isBlank(m_editPort))
        return Fail(Text(QStringLiteral("inputPortError")), m_editPort);
    if (!TestOrConfirm())
        return false;
    StoreSettings();
    return true;
}

// ---------------------------------------------------------------- generic step

TUniDACCfgCommon_Frame::TUniDACCfgCommon_Frame(QWidget* parent)
    : TUniDACCfgFrame(QStringLiteral("CommonFrame"), kCommonFrameNameMapping, parent)
{
    setObjectName(QStringLiteral("UniDACCfgCommon_Frame"));
    helpLabel(this, 36);
    m_editUserName = labelledEdit(this, "Label_UserName", "Edit_UserName", 70);
    m_editPassword = passwordEdit(labelledEdit(this, "Label_Password", "Edit_Password", 106));

    auto* serverLabel = named<QLabel>(this, "Label_Server");
    // Laid out by hand, as labelledEdit makes only line edits, but on the same grid: rows 36 apart
    // (70, 106, 142, 178, 214), labels one pixel lower.
    serverLabel->setGeometry(20, 143, kLabelWidth, kRowHeight - 2);
    m_comboServer = named<QComboBox>(this, "ComboBox_Server");
    m_comboServer->setEditable(true);
    m_comboServer->setGeometry(kEditLeft, 142, kEditWidth, kRowHeight);
    serverLabel->setBuddy(m_comboServer);

    m_editPort = labelledEdit(this, "Label_Port", "Edit_Port", 178);
    // Lets the user type digits or nothing, without a limit on the length. The port edit owns the
    // validator.
    m_editPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_editPort));

    auto* databaseLabel = named<QLabel>(this, "Label_DataBase");
    databaseLabel->setGeometry(20, 215, kLabelWidth, kRowHeight - 2);
    m_comboDatabase = named<QComboBox>(this, "ComboBox_DataBase");
    m_comboDatabase->setEditable(true);
    m_comboDatabase->setGeometry(kEditLeft, 214, kEditWidth, kRowHeight);
    // The names are read when the box receives the focus, since that takes a connection made from
    // what has been entered so far.
    m_comboDatabase->installEventFilter(this);
    databaseLabel->setBuddy(m_comboDatabase);
}

void TUniDACCfgCommon_Frame::DoShow()
{
    ApplyTexts();
    FillControls();
    const TUniDACDBConectConfig* config = Config();
    const pack::Driver* driver = config ? pack::FindDriver(config->ProviderName()) : nullptr;
    // The driver decides which fields apply. Without a configuration or a known driver both are
    // disabled, and LeaveCheck then skips their checks.
    m_editPort->setEnabled(driver && driver->UsesPort());
    m_comboDatabase->setEnabled(driver && driver->UsesDatabaseName());
    m_editUserName->setFocus(Qt::OtherFocusReason);
}

bool TUniDACCfgCommon_Frame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_comboDatabase && event->type() == QEvent::FocusIn)
        FillDatabaseNames();
    // The event is passed on to the base class and not consumed here, so the box still handles its
    // focus as usual.
    return TUniDACCfgFrame::eventFilter(watched, event);
}

void TUniDACCfgCommon_Frame::FillDatabaseNames()
{
    QString message;
    std::unique_ptr<IDBConnection> connection = OpenTestConnection(message);
    // A failed connection leaves the items as they were and shows no message; LeaveCheck reports a
    // failing test later.
    if (!connection)
        return;
    std::unique_ptr<LineList> names = connection->GetDatabaseNames();
    connection->Disconnect();
    if (!names)
        return;
    // The typed name stays: replacing the items must not replace the text.
    const QString typed = m_comboDatabase->currentText();
    const QSignalBlocker blocker(m_comboDatabase);
    // The first item added to an empty box becomes current and replaces the text: with "sales"
    // typed and the names "admin" and "sales" the box would show "admin". setEditText puts "sales"
    // back, and the blocker hides the changes in between.
    m_comboDatabase->clear();
    m_comboDatabase->addItems(names->lines());
    m_comboDatabase->setEditText(typed);
}

bool TUniDACCfgCommon_Frame::LeaveCheck()
{
    // The port is optional here; a blank one passes.
    if (m_editPort->isEnabled() && !isBlank(m_editPort)) {
        bool ok = false;
        // Only the success flag counts. Digits alone do not guarantee it: 99999999999 does not fit
        // an int and is refused.
        m_editPort->text().trimmed().toInt(&ok);
        if (!ok)
            return Fail(Text(QStringLiteral("inputPortError")), m_editPort);
    }
    if (m_comboDatabase->isEnabled() && m_comboDatabase->currentText().trimmed().isEmpty())
        return Fail(Text(QStringLiteral("inputDataBaseError")), m_comboDatabase);
    if (!TestOrConfirm())
        return false;
    StoreSettings();
    return true;
}

// ---------------------------------------------------------------- SQLite file

TUniDACCfgSQLite_Frame::TUniDACCfgSQLite_Frame(QWidget* parent)
    : TUniDACCfgFrame(QStringLiteral("SQLiteFrame"), kSQLiteNameMapping, parent)
{
    setObjectName(QStringLiteral("UniDACCfgSQLite_Frame"));
    helpLabel(this, 52);
    auto* label = named<QLabel>(this, "Label_Database");
    label->setGeometry(20, 84, 330, 20);
    m_editDatabase = named<QLineEdit>(this, "Edit_Database");
    m_editDatabase->setGeometry(20, 108, 400, kRowHeight);
    label->setBuddy(m_editDatabase);
    m_buttonBrowse = named<QPushButton>(this, "Button_Browse");
    m_buttonBrowse->setGeometry(428, 107, 85, 25);
    connect(m_buttonBrowse, &QPushButton::clicked, this, [this] { browse(); });
}

void TUniDACCfgSQLite_Frame::browse()
{
    QFileDialog dialog(this);
    // A save dialog also accepts the name of a file that does not exist yet, which an open dialog
    // for existing files would refuse.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // An existing file is opened, a new one is created by the first connection: the
    // dialog must not ask whether to replace it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(Text(QStringLiteral("FileFilter")));
    const QString current = m_editDatabase->text().trimmed();
    // Starts in the folder of the current file, or in the data folder when none is entered.
    dialog.setDirectory(current.isEmpty() ? DataFolder() : QFileInfo(current).absolutePath());
    // Cancelling leaves the edit as it was.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_editDatabase->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

void TUniDACCfgSQLite_Frame::DoShow()
{
    ApplyTexts();
    FillControls();
    m_editDatabase->setFocus(Qt::OtherFocusReason);
}

bool TUniDACCfgSQLite_Frame::LeaveCheck()
{
    if (isBlank(m_editDatabase))
        return Fail(Text(QStringLiteral("inputFileError")), m_editDatabase);
    // A relative path is resolved against the current working directory, and the messages below
    // show the resulting absolute path.
    const QFileInfo file(m_editDatabase->text().trimmed());
    // The folder must exist but the file need not: with an existing "/data", the path
    // "/data/new.db" passes this check and the next even before there is such a file.
    if (!file.absoluteDir().exists())
        return Fail(FormatText(Text(QStringLiteral("inputFolderError")),
                               {QDir::toNativeSeparators(file.absolutePath())}),
                    m_editDatabase);
    // Refuses a path that exists but is something else, such as a folder.
    if (file.exists() && !file.isFile())
        return Fail(FormatText(Text(QStringLiteral("inputNotFileError")),
                               {QDir::toNativeSeparators(file.absoluteFilePath())}),
                    m_editDatabase);
    if (!TestOrConfirm())
        return false;
    StoreSettings();
    return true;
}

// ---------------------------------------------------------------- destination kind

TDestKind_Frame::TDestKind_Frame(QStringList kinds, KindProvider currentKind, KindChanger changeKind,
                                 QWidget* parent)
    : TStepFrame(parent),
      m_kinds(std::move(kinds)),
      m_currentKind(std::move(currentKind)),
      m_changeKind(std::move(changeKind))
{
    setObjectName(QStringLiteral("DestKind_Frame"));
    helpLabel(this, 36);
    m_groupKind = named<QGroupBox>(this, "GroupBox_Kind");
    // Grows with the number of kinds: three give 40 + 84 = 124. The last button then spans 82 to
    // 104, which leaves 20 below it.
    m_groupKind->setGeometry(20, 64, 330, 40 + 28 * int(m_kinds.size()));
    m_kindButtons = new QButtonGroup(this);
    for (qsizetype i = 0; i < m_kinds.size(); ++i) {
        auto* button = new QRadioButton(m_groupKind);
        button->setObjectName(QStringLiteral("RadioButton_") + m_kinds.at(i));
        button->setGeometry(14, 26 + 28 * int(i), 290, 22);
        // The id is the index into m_kinds, which lets ChosenKind translate the checked button
        // back into a name. The order of m_kinds must not change afterwards.
        m_kindButtons->addButton(button, int(i));
    }
    m_labelDescription = new QLabel(this);
    m_labelDescription->setObjectName(QStringLiteral("Label_Description"));
    // Placed from the group's real bottom edge, so it moves with the number of kinds: three kinds
    // end at 64 + 124 - 1 = 187, and the text starts at 201.
    m_labelDescription->setGeometry(20, m_groupKind->geometry().bottom() + 14, 330, 60);
    m_labelDescription->setWordWrap(true);
    m_labelDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A change of choice reports the button switched off as well as the one switched on; only the
    // latter updates the text.
    connect(m_kindButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            showDescription();
    });
}

// Compares without regard to case and answers null for a name that is not among the kinds.
QRadioButton* TDestKind_Frame::KindButton(const QString& kindName) const
{
    for (qsizetype i = 0; i < m_kinds.size(); ++i) {
        if (m_kinds.at(i).compare(kindName, Qt::CaseInsensitive) == 0)
            return qobject_cast<QRadioButton*>(m_kindButtons->button(int(i)));
    }
    return nullptr;
}

QString TDestKind_Frame::ChosenKind() const
{
    const int id = m_kindButtons->checkedId();
    // checkedId is -1 while no button is checked, which gives an empty name.
    return id >= 0 && id < m_kinds.size() ? m_kinds.at(id) : QString();
}

// An unknown or empty name falls back to the first kind, so a button ends up checked whenever
// there are kinds at all.
void TDestKind_Frame::ChooseKind(const QString& kindName)
{
    QRadioButton* button = KindButton(kindName);
    if (!button && !m_kinds.isEmpty())
        button = qobject_cast<QRadioButton*>(m_kindButtons->button(0));
    if (button)
        button->setChecked(true);
    // Called directly, because checking a button that is already checked emits no signal. It also
    // empties the text when there are no kinds.
    showDescription();
}

void TDestKind_Frame::showDescription()
{
    const QString kind = ChosenKind();
    m_labelDescription->setText(kind.isEmpty() ? QString()
                                               : ConvertManager().ConnectConfigDescription(kind).trimmed());
}

void TDestKind_Frame::Show()
{
    if (IUIContext* context = Context())
        context->SetOnNext([this] { return LeaveCheck(); });
    LocalizeComponent(this, kUniDACUIResource, kDestKindSection);
    // The current kind is asked for on each entry, so a change made elsewhere shows up on return.
    // Without a provider the first kind is chosen.
    ChooseKind(m_currentKind ? m_currentKind() : QString());
}

bool TDestKind_Frame::LeaveCheck()
{
    const QString kind = ChosenKind();
    if (kind.isEmpty())
        return Fail(GetText(kUniDACUIResource, kDestKindSection, QStringLiteral("inputKindError")),
                    m_groupKind);
    // The callback's answer decides whether the step may be left. It is called even when the kind
    // is the same as before, so it has to cope with that.
    return m_changeKind ? m_changeKind(kind) : true;
}

std::unique_ptr<IUIFrame> CreateDestKindStep(TDestKind_Frame::KindProvider currentKind,
                                             TDestKind_Frame::KindChanger changeKind)
{
    // The list of kinds is taken once, at creation; a kind registered later does not appear in
    // this step.
    auto* frame = new TDestKind_Frame(RegisteredDestinationKinds(), std::move(currentKind),
                                      std::move(changeKind));
    // No configuration is attached, as the step reads and changes the kind through its two
    // callbacks.
    auto step = std::make_unique<TEventUIFrame>(MakeFrameControl(frame), QStringLiteral("Title"),
                                                nullptr, false);
    step->SetTextModule(kUniDACUIResource);
    step->SetTextSection(kDestKindSection);
    // The plain pointer is enough: the step owns the frame through its control and also holds this
    // handler.
    step->SetOnEnter([frame](TEventUIFrame&) { frame->Show(); });
    return step;
}

// ---------------------------------------------------------------- the steps of a configuration

namespace {

// Wraps a new frame in a step whose control takes ownership of it, and has each entry into the
// step call the frame's Show.
void addStep(TUniDACDBConectConfig& config, TUIFarmeList& steps, TUniDACCfgFrame* frame)
{
    auto* step = new TUinDACUIFrame(MakeFrameControl(frame), config);
    step->SetOnEnter([frame](TEventUIFrame&) { frame->Show(); });
    steps.Add(step);
}

} // namespace

void BuildConnectConfigSteps(TUniDACDBConectConfig& config, TUIFarmeList& steps)
{
    // The order of the addStep calls matters: the second MySQL frame connects with the settings
    // stored by the first, and the Oracle details frame reads the mode stored by the mode frame.
    switch (TDBKind(config.Kind())) {
    case TDBKind::MySQL:
        addStep(config, steps, new TUniDACCfgMysql_Frame);
        addStep(config, steps, new TUniDACCfgMysql_Frame_2);
        break;
    case TDBKind::Oracle:
        addStep(config, steps, new TUniDACCfgOracle_Frame_1);
        addStep(config, steps, new TUniDACCfgOracle_Frame);
        break;
    case TDBKind::SQLite:
        addStep(config, steps, new TUniDACCfgSQLite_Frame);
        break;
    // A kind without frames of its own gets the generic step, which adapts its fields to the
    // driver.
    default:
        addStep(config, steps, new TUniDACCfgCommon_Frame);
        break;
    }
}

void InstallConnectConfigSteps()
{
    SetConnectConfigStepsBuilder(&BuildConnectConfigSteps);
}

} // namespace kelvane
