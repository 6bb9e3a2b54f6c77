// The wizard steps of the connection configurations: the MySQL connection and database
// steps, the Oracle mode and details steps, the generic step (PostgreSQL), the SQLite
// file step, and the destination-kind step that starts the destination group. Each
// connection frame is shown in a TUinDACUIFrame (an entry-handler step) owned by its
// configuration; entering the step fills the frame from the configuration's settings
// and registers the frame's leave check, which validates the input, tests the
// connection through the real connection layer and writes the settings back.
//
// InstallConnectConfigSteps makes these the steps of every TUniDACDBConectConfig.
// Frames borrow their configuration (frameOnwerObject) and their step
// (frameOnwerUIFrame). User-interface thread only.
#pragma once

#include "StepFrame.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace kelvane {

class IDBConnection;
class TUniDACDBConectConfig;

// Help page numbers of the connection steps.
inline constexpr int kHelpMysqlConnection = 7101;
inline constexpr int kHelpMysqlDatabase = 7102;
inline constexpr int kHelpOracleMode = 7201;
inline constexpr int kHelpOracleDetails = 7202;

// A connection step: its title is "title" of "global" of "UniDAC_UIResource" ("%s
// configuration") with the configuration's kind name.
class TUinDACUIFrame : public TEventUIFrame {
public:
    TUinDACUIFrame(std::unique_ptr<IUIControl> control, TUniDACDBConectConfig& config);
    QString Title() const override;

private:
    TUniDACDBConectConfig& m_config; // borrowed: owns the step
};

// The common part of the connection frames: the configuration, the texts of the
// frame's section, the name mapping, and the shared step routines.
class TUniDACCfgFrame : public TStepFrame {
    Q_OBJECT
public:
    // `textSection` of "UniDAC_UIResource", `nameMappingSection` of "UniDAC_Resource".
    TUniDACCfgFrame(QString textSection, QString nameMappingSection, QWidget* parent = nullptr);

    // The show routine: registers the leave check, then DoShow.
    void Show();
    // The leave check: true lets the wizard move forward.
    virtual bool LeaveCheck() = 0;

    TUniDACDBConectConfig* Config() const;
    const QString& TextSection() const { return m_textSection; }
    // A text of the frame's section.
    QString Text(const QString& key) const;
    const LineList* NameMapping() const;

protected:
    virtual void DoShow() = 0;
    // The texts of the frame's section.
    void ApplyTexts();
    // Every edit, combo box and memo from the configuration's settings.
    void FillControls();
    // The frame's values into `settings`.
    void CollectControls(LineList& settings) const;
    // The frame's values with the kind's provider name.
    LineList ScratchSettings() const;
    // TestConnection of the configuration with the frame's values.
    bool TestConnection(QString& message) const;
    // A connection from the frame's values, open; none (and the message) on failure.
    // `withoutDatabase` leaves the database out (to list the server's databases).
    std::unique_ptr<IDBConnection> OpenTestConnection(QString& message,
                                                      bool withoutDatabase = false) const;
    // Test; on failure the database error question. True when the settings may be kept.
    bool TestOrConfirm() const;
    // CollectControls into the configuration and its provider name.
    void StoreSettings();

private:
    QString m_textSection;
    QString m_nameMappingSection;
};

// MySQL connection: user, password, local or remote server, port.
class TUniDACCfgMysql_Frame : public TUniDACCfgFrame {
    Q_OBJECT
public:
    explicit TUniDACCfgMysql_Frame(QWidget* parent = nullptr);
    bool LeaveCheck() override;

    QLineEdit* UserNameEdit() const { return m_editUserName; }
    QLineEdit* PasswordEdit() const { return m_editPassword; }
    QLineEdit* ServerEdit() const { return m_editServer; }
    QLineEdit* PortEdit() const { return m_editPort; }
    QLineEdit* DatabaseEdit() const { return m_editDatabase; }
    QRadioButton* LocalButton() const { return m_radioLocal; }
    QRadioButton* RemoteButton() const { return m_radioRemote; }
    QLabel* IPLabel() const { return m_labelIP; }

protected:
    void DoShow() override;

private:
    void linkChanged();

    QLineEdit* m_editUserName;
    QLineEdit* m_editPassword;
    QRadioButton* m_radioLocal;
    QRadioButton* m_radioRemote;
    QLabel* m_labelIP;
    QLineEdit* m_editServer;
    QLineEdit* m_editPort;
    QLineEdit* m_editDatabase; // hidden
};

// MySQL database: the server's databases, one to choose.
class TUniDACCfgMysql_Frame_2 : public TUniDACCfgFrame {
    Q_OBJECT
public:
    explicit TUniDACCfgMysql_Frame_2(QWidget* parent = nullptr);
    bool LeaveCheck() override;

    QListWidget* DatabaseList() const { return m_listDatabase; }
    QLineEdit* DatabaseEdit() const { return m_editDatabase; }

protected:
    void DoShow() override;

private:
    void fillDatabaseList();

    QListWidget* m_listDatabase;
    QLineEdit* m_editDatabase; // hidden, like the other edits
};

// Oracle connection mode: client or direct (TCP/IP).
class TUniDACCfgOracle_Frame_1 : public TUniDACCfgFrame {
    Q_OBJECT
public:
    explicit TUniDACCfgOracle_Frame_1(QWidget* parent = nullptr);
    bool LeaveCheck() override;

    QRadioButton* ClientButton() const { return m_radioClient; }
    QRadioButton* DirectButton() const { return m_radioDirect; }
    QLineEdit* DirectEdit() const { return m_editDirect; }

protected:
    void DoShow() override;

private:
    void radioClicked();

    QRadioButton* m_radioClient;
    QRadioButton* m_radioDirect;
    QLineEdit* m_editDirect; // hidden
    QLineEdit* m_editServer; // hidden
    bool m_clicksAttached = false;
};

// Oracle details: user, password, service, and in direct mode IP and port.
class TUniDACCfgOracle_Frame : public TUniDACCfgFrame {
    Q_OBJECT
public:
    explicit TUniDACCfgOracle_Frame(QWidget* parent = nullptr);
    bool LeaveCheck() override;

    QLineEdit* UserNameEdit() const { return m_editUserName; }
    QLineEdit* PasswordEdit() const { return m_editPassword; }
    QLineEdit* ServiceEdit() const { return m_editService; }
    QLineEdit* IPEdit() const { return m_editIP; }
    QLineEdit* PortEdit() const { return m_editPort; }
    QLineEdit* ServerEdit() const { return m_editServer; }
    QLineEdit* DirectEdit() const { return m_editDirect; }

protected:
    void DoShow() override;

private:
    bool direct() const;

    QLineEdit* m_editUserName;
    QLineEdit* m_editPassword;
    QLineEdit* m_editService;
    QLabel* m_labelIP;
    QLineEdit* m_editIP;
    QLabel* m_labelPort;
    QLineEdit* m_editPort;
    QLineEdit* m_editDirect; // hidden
    QLineEdit* m_editServer; // hidden
};

// Any other kind with a server (PostgreSQL): user, password, server, port, database.
class TUniDACCfgCommon_Frame : public TUniDACCfgFrame {
    Q_OBJECT
public:
    explicit TUniDACCfgCommon_Frame(QWidget* parent = nullptr);
    bool LeaveCheck() override;

    QLineEdit* UserNameEdit() const { return m_editUserName; }
    QLineEdit* PasswordEdit() const { return m_editPassword; }
    QComboBox* ServerCombo() const { return m_comboServer; }
    QLineEdit* PortEdit() const { return m_editPort; }
    QComboBox* DatabaseCombo() const { return m_comboDatabase; }
    // What entering the database combo does: the server's database names as its items.
    void FillDatabaseNames();

protected:
    void DoShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_editUserName;
    QLineEdit* m_editPassword;
    QComboBox* m_comboServer;
    QLineEdit* m_editPort; // digits only
    QComboBox* m_comboDatabase;
};

// SQLite: the database file (created by the first connection when missing).
class TUniDACCfgSQLite_Frame : public TUniDACCfgFrame {
    Q_OBJECT
public:
    explicit TUniDACCfgSQLite_Frame(QWidget* parent = nullptr);
    bool LeaveCheck() override;

    QLineEdit* DatabaseEdit() const { return m_editDatabase; }
    QPushButton* BrowseButton() const { return m_buttonBrowse; }

protected:
    void DoShow() override;

private:
    void browse();

    QLineEdit* m_editDatabase;
    QPushButton* m_buttonBrowse;
};

// The first step of the destination group: which kind of database the destination is
// (the registered destination kinds, Oracle first and chosen for a new configuration).
// Leaving it with another kind asks `changeKind` to replace the destination.
class TDestKind_Frame : public TStepFrame {
    Q_OBJECT
public:
    using KindProvider = std::function<QString()>;
    using KindChanger = std::function<bool(const QString& kindName)>;

    TDestKind_Frame(QStringList kinds, KindProvider currentKind, KindChanger changeKind,
                    QWidget* parent = nullptr);

    // The show routine: registers the leave check, texts, the current kind checked.
    void Show();
    bool LeaveCheck();
    QString ChosenKind() const;
    void ChooseKind(const QString& kindName);
    QRadioButton* KindButton(const QString& kindName) const;
    QLabel* DescriptionLabel() const { return m_labelDescription; }

private:
    void showDescription();

    QStringList m_kinds;
    KindProvider m_currentKind;
    KindChanger m_changeKind;
    QGroupBox* m_groupKind;
    QButtonGroup* m_kindButtons;
    QLabel* m_labelDescription;
};

// The destination-kind step (its owner is none: the main window's list frees it).
std::unique_ptr<IUIFrame> CreateDestKindStep(TDestKind_Frame::KindProvider currentKind,
                                             TDestKind_Frame::KindChanger changeKind);

// Fills a configuration's step list with its frames by kind: MySQL two steps, Oracle
// two steps, SQLite the file step, any other kind the generic step.
void BuildConnectConfigSteps(TUniDACDBConectConfig& config, TUIFarmeList& steps);
// SetConnectConfigStepsBuilder(BuildConnectConfigSteps).
void InstallConnectConfigSteps();

} // namespace kelvane
