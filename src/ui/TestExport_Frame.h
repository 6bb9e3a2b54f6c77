// The run step's frame: TTestExport_Frame shows the progress of a run (caption, bar,
// message lines, status line) through its display TestExportShowProcess, the progress
// display of the windows. Runs execute on the user-interface thread; after every
// report the display repaints the frame and processes pending events, which keeps the
// window alive. InstallProgressDisplayFactory makes the frame and its run step whenever
// a run asks for a display.
//
// The frame owns its display; the run step owns the frame (through its control).
// User-interface thread only.
#pragma once

#include "StepFrame.h"

#include "framework/ShowProcess.h"

#include <memory>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace kelvane {

class TTestExport_Frame;

class TestExportShowProcess : public IShowProcess {
public:
    explicit TestExportShowProcess(TTestExport_Frame& frame) : m_frame(frame) {}

    // Range low .. high at low, message lines cleared.
    void BeginProgress(int low, int high) override;
    // The bar moves when the position differs; a non-empty text becomes a line.
    void Progress(int position, const QString& text) override;
    void Caption(const QString& text) override;
    void Status(const QString& text) override;
    // Caption and, when not empty, a line.
    void Message(const QString& text) override;
    void Line(const QString& text) override;
    void EndProgress() override;

private:
    void refresh();

    TTestExport_Frame& m_frame; // borrowed: owns the display
};

class TTestExport_Frame : public TStepFrame {
    Q_OBJECT
public:
    explicit TTestExport_Frame(QWidget* parent = nullptr);
    ~TTestExport_Frame() override;

    TestExportShowProcess& Display() const { return *m_display; }
    // Appends a message line (nothing for an empty text).
    void AddLine(const QString& text);

    QLabel* CaptionLabel() const { return m_caption; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* StatusLabel() const { return m_bottom; }
    QPlainTextEdit* MessageMemo() const { return m_memo; }
    // The message lines as shown.
    QStringList MessageLines() const;

private:
    QLabel* m_caption;         // Label_caption
    QProgressBar* m_progress;  // ProgressBar_Process
    QLabel* m_bottom;          // Label_Bottom
    QGroupBox* m_group;        // GroupBox_Process
    QPlainTextEdit* m_memo;    // Memo_Process
    std::unique_ptr<TestExportShowProcess> m_display;
};

// The progress-display factory of the windows: a progress frame for the module, the
// module wrapped in its run step (Owner: `owner`; the step owner object goes to the
// module's OnwerObject) and the frame's display.
TProgressDisplayAnswer MakeProgressDisplay(ITitled* owner, std::unique_ptr<TFrameModule> module,
                                           ITitled* stepOwnerObject);
// SetProgressDisplayFactory(MakeProgressDisplay).
void InstallProgressDisplayFactory();

} // namespace kelvane
