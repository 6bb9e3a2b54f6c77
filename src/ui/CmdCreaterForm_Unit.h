// The command-file generator: the user chooses an operation, a configuration file and a
// dump file and gets a command file in the data folder that starts the program with the
// matching command line (Vantrel1.cmd, Vantrel2.cmd, ... on Windows; Vantrel1.sh, ... a
// /bin/sh script elsewhere), so that a migration, export or import can run later or
// from a scheduler. The file is then shown in the file manager.
//
// The generator builds run parameters of its own; the program's run parameters are
// never touched. Modal; created for one showing. Owns its two file dialogs.
// User-interface thread.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kelvane {

class TRunParam;

// The extension of the command files on this platform: ".cmd" on Windows, ".sh"
// elsewhere.
QString CommandFileExtension();
// The first free name "<folder>Vantrel<n><extension>" for n = 1, 2, ...
QString NextCommandFileName(const QString& folderWithSeparator);

class TForm_CmdCreater : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 560;
    static constexpr int kClientHeight = 300;

    explicit TForm_CmdCreater(QWidget* parent = nullptr);
    ~TForm_CmdCreater() override;

    // The decoration pictures taken from the main window.
    void SetPictures(const QPixmap& leftPicture, const QPixmap& topRightPicture);
    // The interface font and the texts of section "Form_CmdCreater", empty file edits,
    // the operations from "RadioGroup_Operation", the dialogs' folders and filters.
    void Prepare();

    // The run parameters the window's state stands for: the chosen operation (-1 when
    // none), the trimmed file names and "Run now".
    TRunParam RunParams() const;
    // Generate: checks the files of an unattended run (messages 5008 and 5009, the window
    // stays open), writes the command file, shows it in the file manager and closes.
    // True when a file was written.
    bool CreateCommandFile();
    // The file written last (empty until then).
    const QString& CreatedFile() const { return m_createdFile; }

    // Who shows the new file (the file manager by default).
    using FileShower = std::function<bool(const QString& filePath)>;
    void SetFileShower(FileShower shower) { m_showFile = std::move(shower); }

    // The operation index chosen (-1 when none) / choosing one.
    int OperationIndex() const;
    void SetOperationIndex(int index);

    QGroupBox* OperationGroup() const { return m_operationGroup; }
    QRadioButton* OperationButton(int index) const;
    QCheckBox* RunNowCheckBox() const { return m_runNow; }
    QLineEdit* ConfigFileEdit() const { return m_configFileEdit; }
    QLineEdit* ImportFileEdit() const { return m_importFileEdit; }
    QPushButton* ConfigFileButton() const { return m_configFileButton; }
    QPushButton* ImportFileButton() const { return m_importFileButton; }
    QPushButton* CreateButton() const { return m_create; }
    QPushButton* CancelButton() const { return m_cancel; }
    QFileDialog& ConfigFileDialog() const { return *m_configDialog; }
    QFileDialog& ImportFileDialog() const { return *m_importDialog; }

private:
    void operationChosen();
    void chooseFile(QFileDialog& dialog, QLineEdit* edit);

    QLabel* m_image1;                // Image1
    QLabel* m_imageTopRight;         // Image_TopRight
    QGroupBox* m_operationGroup;     // RadioGroup_Operation
    QButtonGroup* m_operations;
    QCheckBox* m_runNow;             // CheckBox_RunNow
    QPushButton* m_configFileButton; // Button_ConfigFile
    QLineEdit* m_configFileEdit;     // Edit_ConfigFile
    QPushButton* m_importFileButton; // Button_ImportFile
    QLineEdit* m_importFileEdit;     // Edit_ImportFile
    QPushButton* m_create;           // Button_Create
    QPushButton* m_cancel;           // Button_Cancel
    std::unique_ptr<QFileDialog> m_configDialog; // OpenDialog_ConfigFile
    std::unique_ptr<QFileDialog> m_importDialog; // OpenDialog_ImportFile
    FileShower m_showFile;
    QString m_createdFile;
};

} // namespace kelvane
