/*
 * Gives step frames their common look and their link to the wizard, and wraps a widget as the
 * control a step module works with. A frame reaches the wizard through its owner step, and
 * TFrameControl passes localisation, settings and owner pointers on to the frame it holds. The
 * free functions at the end turn catalogue filters and configured database kinds into display
 * text.
 */
#include "StepFrame.h"

#include "ComponentLocalizer.h"
#include "Installation.h"
#include "UIUtils.h"

#include "foundation/CommonUtils_Unit.h"

#include <QLabel>
#include <QPalette>

namespace kelvane {

TStepFrame::TStepFrame(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Needed for the white palette below to show: a child widget does not paint its own Window
    // colour otherwise.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    resize(kStepWidth, kStepHeight);
}

// Null while the frame is on no step, so callers have to test the result.
IUIContext* TStepFrame::Context() const
{
    return m_ownerStep ? m_ownerStep->Context() : nullptr;
}

// The image is created once; a later call only changes the stored page number, which the click
// handler reads at the moment of the click.
void TStepFrame::PlaceHelpImage(int helpPage)
{
    if (m_helpImage) {
        m_helpImage->setProperty(kHelpTagProperty, helpPage);
        return;
    }
    IUIContext* context = Context();
    const auto* icon = context ? qobject_cast<const QLabel*>(context->HelpImage()) : nullptr;
    // The icon's click opens the page of the number it carries now, so a later call
    // with another number retargets it.
    m_helpImage = AddHelpImage(icon, helpPage, this, false, [this](int) {
        OpenHelpPage(m_helpImage->property(kHelpTagProperty).toInt());
    });
}

// The constant false lets a check end with "return Fail(...)". Without a context the message is
// skipped, but the focus still moves.
bool TStepFrame::Fail(const QString& message, QWidget* focus)
{
    if (IUIContext* context = Context())
        context->ShowText(message);
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    return false;
}

// ---- TFrameControl

TFrameControl::TFrameControl(QWidget* frame) : m_frame(frame) {}

TFrameControl::~TFrameControl()
{
    // The control owns the frame it was given.
    delete m_frame.data();
}

void TFrameControl::LocalizeControl(const QString& module, const QString& section)
{
    LocalizeComponent(m_frame.data(), module, section);
}

void TFrameControl::FillFromSettings(const LineList* nameMapping, const LineList* settings)
{
    kelvane::FillFromSettings(m_frame.data(), nameMapping, settings);
}

void TFrameControl::SetFrameOnwerObject(ITitled* ownerObject)
{
    // Frames opt in by implementing the interface; for others the cast gives null and the call
    // does nothing. SetFrameOnwerUIFrame works the same way.
    if (auto* property = dynamic_cast<IFrameOnwerObjectProperty*>(m_frame.data()))
        property->SetFrameOnwerObject(ownerObject);
}

void TFrameControl::SetFrameOnwerUIFrame(IUIFrame* step)
{
    if (auto* property = dynamic_cast<IFrameOnwerUIFrameProperty*>(m_frame.data()))
        property->SetFrameOnwerUIFrame(step);
}

std::unique_ptr<IUIControl> MakeFrameControl(QWidget* frame)
{
    return std::make_unique<TFrameControl>(frame);
}

QWidget* ControlWidget(const IUIControl* control)
{
    const auto* frameControl = dynamic_cast<const TFrameControl*>(control);
    return frameControl ? frameControl->Widget() : nullptr;
}

// Takes description and pattern in pairs: "Text|*.txt|All (*.*)|*.*" becomes "Text (*.txt);;All
// (*.*)". A last part without a partner is dropped by the i + 1 bound.
QString DialogFilter(const QString& fileTypeFilter)
{
    const QStringList parts = fileTypeFilter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts.at(i);
        const QString& pattern = parts.at(i + 1);
        // Qt reads the patterns from the parentheses of a filter; the catalogue's
        // descriptions mostly carry them already ("Configuration file(*.VTcfg)").
        if (description.contains(QLatin1Char('(') + pattern + QLatin1Char(')')))
            filters.append(description);
        else
            filters.append(QStringLiteral("%1 (%2)").arg(description, pattern));
    }
    return filters.join(QStringLiteral(";;"));
}

// Falls back to Oracle when there is no conversion, no destination configuration or no name for
// its kind; SourceKindName does the same with MySQL.
QString DestinationKindName(const IDBConvert* convert)
{
    const IDBConectConfig* config = convert ? convert->DestConfig() : nullptr;
    const QString name = config ? DBKindName(config->Kind()) : QString();
    return name.isEmpty() ? DBKindName(int(TDBKind::Oracle)) : name;
}

QString SourceKindName(const IDBConvert* convert)
{
    const IDBConectConfig* config = convert ? convert->SourceConfig() : nullptr;
    const QString name = config ? DBKindName(config->Kind()) : QString();
    return name.isEmpty() ? DBKindName(int(TDBKind::MySQL)) : name;
}

} // namespace kelvane
