// The Qt side of a wizard step's control. TStepFrame is the base of every step frame:
// a white panel that publishes the two owner properties ("frameOnwerObject",
// "frameOnwerUIFrame") and so reaches the wizard context through its step.
// TFrameControl is the IUIControl a step owns: it guards the frame widget, so the
// frame is deleted exactly once whether the step or a Qt parent goes first, and it
// localises and fills the frame through the widget helpers.
//
// User-interface thread only. The frame borrows its owner object and its step.
#pragma once

#include "framework/UIFramework.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;

namespace kelvane {

class TStepFrame : public QFrame,
                   public IFrameOnwerObjectProperty,
                   public IFrameOnwerUIFrameProperty {
    Q_OBJECT
public:
    // The size of the main window's step area.
    static constexpr int kStepWidth = 533;
    static constexpr int kStepHeight = 403;

    explicit TStepFrame(QWidget* parent = nullptr);

    void SetFrameOnwerObject(ITitled* ownerObject) override { m_ownerObject = ownerObject; }
    void SetFrameOnwerUIFrame(IUIFrame* step) override { m_ownerStep = step; }
    ITitled* FrameOnwerObject() const { return m_ownerObject; }
    IUIFrame* FrameOnwerUIFrame() const { return m_ownerStep; }
    // The context of the step's last entry; none before the step was entered.
    IUIContext* Context() const;

    // Places a copy of the main window's help icon on the frame with the help page
    // number (once; a second call only changes the number). Nothing without a context.
    void PlaceHelpImage(int helpPage);

    // Shows a validation message through the context (a plain message box), puts the
    // focus on `focus` (when given) and answers false, so a leave check can end with
    // `return Fail(...)`.
    bool Fail(const QString& message, QWidget* focus);

private:
    ITitled* m_ownerObject = nullptr; // borrowed
    IUIFrame* m_ownerStep = nullptr;  // borrowed
    QLabel* m_helpImage = nullptr;    // owned by this frame (Qt parent)
};

class TFrameControl : public IUIControl,
                      public IFrameOnwerObjectProperty,
                      public IFrameOnwerUIFrameProperty {
public:
    // Takes the frame: deleted with the control unless Qt deleted it before.
    explicit TFrameControl(QWidget* frame);
    TFrameControl(const TFrameControl&) = delete;
    TFrameControl& operator=(const TFrameControl&) = delete;
    ~TFrameControl() override;

    QWidget* Widget() const { return m_frame.data(); }

    // LocalizeComponent of the frame.
    void LocalizeControl(const QString& module, const QString& section) override;
    // FillFromSettings of the frame.
    void FillFromSettings(const LineList* nameMapping, const LineList* settings) override;
    // Handed on to the frame when it publishes the property.
    void SetFrameOnwerObject(ITitled* ownerObject) override;
    void SetFrameOnwerUIFrame(IUIFrame* step) override;

private:
    QPointer<QWidget> m_frame;
};

// A control for the frame (the frame goes to the control).
std::unique_ptr<IUIControl> MakeFrameControl(QWidget* frame);
// The widget of a step's control; none for a control that is no TFrameControl.
QWidget* ControlWidget(const IUIControl* control);
// The frame of a step when it is of type T.
template <typename T>
T* StepFrameOf(const IUIFrame* step)
{
    return step ? qobject_cast<T*>(ControlWidget(step->Control())) : nullptr;
}

// Turns a filter of the file-type texts ("description|pattern|description|pattern")
// into a Qt dialog filter ("description (pattern);;...").
QString DialogFilter(const QString& fileTypeFilter);

// The name of the destination kind that texts formatted with "Oracle" take: the kind
// of the convert's destination configuration, "Oracle" when there is none.
QString DestinationKindName(const IDBConvert* convert);
// The source kind's name: that of the source configuration, "MySQL" when there is none.
QString SourceKindName(const IDBConvert* convert);

} // namespace kelvane
