/*
 * Shows the progress of a run in a wizard step and supplies the factory that builds such a step.
 * Reports reach TestExportShowProcess, which writes them into the widgets of its frame and then,
 * except in BeginProgress and EndProgress, refreshes the window. MakeProgressDisplay hangs a new
 * frame on the module as its control, wraps the module in a step and answers the step together
 * with the frame's display. The display is part of the frame and the frame belongs to the step, so
 * the display pointer is valid only while the step lives.
 */
#include "TestExport_Frame.h"

#include "UIUtils.h"


#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>

namespace kelvane {

// ---------------------------------------------------------------- the display

void TestExportShowProcess::refresh()
{
    // Pending events are handled in here, so slots and timers can run in the middle of a report.
    // Code that reports progress must expect its surroundings to have changed when the call
    // returns.
    RefreshPanel(&m_frame);
}

void TestExportShowProcess::BeginProgress(int low, int high)
{
    QProgressBar* bar = m_frame.ProgressBar();
    // The range has to come first: a QProgressBar ignores a value outside its range. With the
    // initial 0..100, a run over 200..300 could not be set to 200 before the range is changed.
    bar->setRange(low, high);
    bar->setValue(low);
    m_frame.MessageMemo()->clear();
}

void TestExportShowProcess::Progress(int position, const QString& text)
{
    QProgressBar* bar = m_frame.ProgressBar();
    // A position outside the range of BeginProgress leaves the bar where it is, but the text below
    // is still added: with 0..10, position 12 yields a line and no movement.
    if (bar->value() != position)
        bar->setValue(position);
    m_frame.AddLine(text);
    refresh();
}

void TestExportShowProcess::Caption(const QString& text)
{
    m_frame.CaptionLabel()->setText(text);
    refresh();
}

void TestExportShowProcess::Status(const QString& text)
{
    m_frame.StatusLabel()->setText(text);
    refresh();
}

void TestExportShowProcess::Message(const QString& text)
{
    // An empty text clears the caption, while AddLine ignores it and adds no blank line.
    m_frame.CaptionLabel()->setText(text);
    m_frame.AddLine(text);
    refresh();
}

void TestExportShowProcess::Line(const QString& text)
{
    m_frame.AddLine(text);
    refresh();
}

// Leaves bar, caption and lines as the last report set them, so the result stays readable after
// the run.
void TestExportShowProcess::EndProgress() {}

// ---------------------------------------------------------------- the frame

TTestExport_Frame::TTestExport_Frame(QWidget* parent) : TStepFrame(parent)
{
    setObjectName(QStringLiteral("TestExport_Frame"));
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("Label_caption"));
    m_caption->setGeometry(20, 30, 340, 48);
    m_caption->setWordWrap(true);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar_Process"));
    m_progress->setGeometry(20, 88, 360, 18);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);

    m_group = new QGroupBox(this);
    m_group->setObjectName(QStringLiteral("GroupBox_Process"));
    // The memo fills the box with a margin of 8 at the sides and the bottom: 8 + 477 + 8 = 493 and
    // 20 + 194 + 8 = 222. Change both geometries together.
    m_group->setGeometry(20, 140, 493, 222);
    m_memo = new QPlainTextEdit(m_group);
    m_memo->setObjectName(QStringLiteral("Memo_Process"));
    m_memo->setGeometry(8, 20, 477, 194);
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    m_bottom = new QLabel(this);
    m_bottom->setObjectName(QStringLiteral("Label_Bottom"));
    m_bottom->setGeometry(20, 370, 493, 20);
    m_bottom->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Made last, so that all widget pointers are set by the time a display exists to use them.
    m_display = std::make_unique<TestExportShowProcess>(*this);
}

TTestExport_Frame::~TTestExport_Frame()
{
    // The display goes first: its destruction clears the current-display reference
    // while the frame's widgets still exist.
    m_display.reset();
}

void TTestExport_Frame::AddLine(const QString& text)
{
    if (text.isEmpty())
        return;
    QString line = text;
    // With plain line feeds a text of several lines becomes that many lines in the memo: "a\r\nb"
    // is shown, and returned by MessageLines, as "a" and "b".
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_memo->appendPlainText(line);
    // Brings the newest line into view even when the user has scrolled up.
    m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
}

QStringList TTestExport_Frame::MessageLines() const
{
    const QString text = m_memo->toPlainText();
    // Splitting an empty text would give a list with one empty string, not an empty list.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// ---------------------------------------------------------------- the factory

TProgressDisplayAnswer MakeProgressDisplay(ITitled* owner, std::unique_ptr<TFrameModule> module,
                                           ITitled* stepOwnerObject)
{
    TProgressDisplayAnswer answer;
    if (!module)
        return answer;
    auto* frame = new TTestExport_Frame;
    module->SetControl(MakeFrameControl(frame));
    // The step's Owner is the module's Mapping: the object the run step belongs to.
    module->SetMapping(owner);
    // The run step's title is the "Title" of its text section.
    if (module->TitleKey().isEmpty())
        module->SetTitleKey(QStringLiteral("Title"));
    // Read before the move below, after which `module` is null.
    const QString textModule = module->TextModule();
    const QString textSection = module->TextSection();
    auto step = std::make_unique<TFrameModuleUIFrame>(std::move(module), stepOwnerObject);
    step->SetTextModule(textModule);
    step->SetTextSection(textSection);
    // Borrowed from the frame, which the step owns through the module's control.
    answer.Display = &frame->Display();
    answer.Step = std::move(step);
    return answer;
}

void InstallProgressDisplayFactory()
{
    SetProgressDisplayFactory(&MakeProgressDisplay);
}

} // namespace kelvane
