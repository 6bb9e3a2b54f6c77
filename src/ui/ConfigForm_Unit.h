// The options dialog: the global options that are no part of a migration
// configuration: the data path, the data-matching switches every run uses and the
// provider options of the source (MySQL) and destination (Oracle) databases. The
// dialog writes the switches and the frames' options into the global options list on
// Save; the caller then applies the data path and writes the options file
// (SaveOptionsAfterDialog).
//
// Owns its two option frames (either may be none) and its folder dialog; the pictures
// are copied in by the caller. Re-applies its texts and re-creates the frames from the
// stored options when the language changes. Modal; user-interface thread.
#pragma once

#include "ConfigForm_OptionFrames.h"

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <memory>

class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

class TForm_Config : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 623;
    static constexpr int kClientHeight = 465;

    // FormCreate: no frames, not saved; registers the text routine, runs it and loads
    // the values.
    explicit TForm_Config(QWidget* parent = nullptr);
    // FormDestroy: unregisters the text routine; the frames are freed.
    ~TForm_Config() override;

    void SetPictures(const QPixmap& leftPicture, const QPixmap& topRightPicture);

    // The text routine: the dialog font, the texts of "Form_Config", the kind names in
    // the database group captions, and new option frames loaded from the global options.
    void ApplyTexts();
    // The six check boxes and the data path from the global options.
    void LoadValues();
    // Button_SaveClick: the check boxes and then the frames into the global options;
    // the saved flag is set and the dialog closes. The path is not written here.
    void Save();

    bool Saved() const { return m_saved; }
    QString PathText() const;

    TAbsOptionFrame* SourceFrame() const { return m_sourceFrame.get(); }
    TAbsOptionFrame* DestFrame() const { return m_destFrame.get(); }
    QLineEdit* PathEdit() const { return m_editPath; }
    QCheckBox* CheckBox(const char* name) const;
    QGroupBox* SourceGroup() const { return m_groupSource; }
    QGroupBox* DestGroup() const { return m_groupDest; }
    QPushButton* SaveButton() const { return m_buttonSave; }
    QPushButton* CancelButton() const { return m_buttonCancel; }
    QFileDialog& FolderDialog() const { return *m_folderDialog; }

private:
    void choosePath();
    void recreateFrame(std::unique_ptr<TAbsOptionFrame>& frame, const QString& kindName,
                       TOptionSide side, QGroupBox* group);

    QLabel* m_image1;
    QLabel* m_imageTopRight;
    QLineEdit* m_editPath;
    QToolButton* m_buttonPath;
    QGroupBox* m_groupSource;
    QGroupBox* m_groupDest;
    QPushButton* m_buttonSave;
    QPushButton* m_buttonCancel;
    std::unique_ptr<TAbsOptionFrame> m_sourceFrame;
    std::unique_ptr<TAbsOptionFrame> m_destFrame;
    std::unique_ptr<QFileDialog> m_folderDialog;
    bool m_saved = false;
};

// What the caller does after a confirmed dialog: the path without its trailing "/" and
// "\" characters followed by one separator becomes the data-folder override (stored)
// when it differs from the current data folder; a blank path removes an override (the
// default data folder). Then the global options are written into the options file of
// the (possibly new) data folder.
void SaveOptionsAfterDialog(const QString& pathText);

} // namespace kelvane
