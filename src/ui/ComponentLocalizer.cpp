#include "ComponentLocalizer.h"

#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

namespace kelvane {

namespace {

const QString kHintSuffix = QStringLiteral(".Hint");

// The catalogue's line break is CR LF; Qt's widgets break lines at LF.
QString DisplayText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QString SectionText(const LineList* section, const QString& key)
{
    return section ? DisplayText(ReplaceTextEscapes(section->value(key))) : QString();
}

void ApplyHint(QWidget* widget, const LineList* section)
{
    const QString hint = SectionText(section, widget->objectName() + kHintSuffix);
    widget->setToolTip(IsBlank(hint) ? QString() : hint);
}

// A label that shows a picture or an animation stands for an image control, not for a
// caption: setting a text would remove the picture.
bool IsPictureLabel(const QLabel* label)
{
    return !label->pixmap().isNull() || label->movie() != nullptr;
}

void LocalizeChild(QWidget* child, const LineList* section)
{
    const QString name = child->objectName();
    if (auto* label = qobject_cast<QLabel*>(child)) {
        if (IsPictureLabel(label))
            return;
        label->setText(SectionText(section, name));
        ApplyHint(label, section);
    } else if (auto* toolButton = qobject_cast<QToolButton*>(child)) {
        ApplyHint(toolButton, section);
    } else if (auto* pushButton = qobject_cast<QPushButton*>(child)) {
        pushButton->setText(SectionText(section, name));
        ApplyHint(pushButton, section);
    } else if (qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child)) {
        static_cast<QAbstractButton*>(child)->setText(SectionText(section, name));
    } else if (auto* plainEdit = qobject_cast<QPlainTextEdit*>(child)) {
        plainEdit->setPlainText(SectionText(section, name));
    } else if (auto* textEdit = qobject_cast<QTextEdit*>(child)) {
        textEdit->setPlainText(SectionText(section, name));
    } else if (auto* groupBox = qobject_cast<QGroupBox*>(child)) {
        groupBox->setTitle(SectionText(section, name));
    } else if (auto* tabs = qobject_cast<QTabWidget*>(child)) {
        // The pages of a tab widget are the window's tab sheets; Qt keeps them inside
        // the tab widget's own stack, so they are reached through it.
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabText(i, SectionText(section, tabs->widget(i)->objectName()));
    }
}

// The controls whose text a settings list can hold: single-line edits, combo boxes
// and memos.
enum class SettingsControl { None, Edit, Combo, PlainMemo, RichMemo };

SettingsControl SettingsControlKind(QObject* child)
{
    if (qobject_cast<QLineEdit*>(child))
        return SettingsControl::Edit;
    if (qobject_cast<QComboBox*>(child))
        return SettingsControl::Combo;
    if (qobject_cast<QPlainTextEdit*>(child))
        return SettingsControl::PlainMemo;
    if (qobject_cast<QTextEdit*>(child))
        return SettingsControl::RichMemo;
    return SettingsControl::None;
}

void SetControlText(QObject* control, SettingsControl kind, const QString& text)
{
    switch (kind) {
    case SettingsControl::Edit:
        static_cast<QLineEdit*>(control)->setText(text);
        break;
    case SettingsControl::Combo: {
        auto* combo = static_cast<QComboBox*>(control);
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(text.isEmpty() ? -1 : combo->findText(text, Qt::MatchFixedString));
        break;
    }
    case SettingsControl::PlainMemo:
        static_cast<QPlainTextEdit*>(control)->setPlainText(DisplayText(text));
        break;
    case SettingsControl::RichMemo:
        static_cast<QTextEdit*>(control)->setPlainText(DisplayText(text));
        break;
    case SettingsControl::None:
        break;
    }
}

QString MemoText(const QString& plainText, bool strip)
{
    if (strip)
        return StripLineBreaks(plainText);
    QString text = plainText;
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

QString ControlText(QObject* control, SettingsControl kind, bool strip)
{
    switch (kind) {
    case SettingsControl::Edit:
        return static_cast<QLineEdit*>(control)->text();
    case SettingsControl::Combo:
        return static_cast<QComboBox*>(control)->currentText();
    case SettingsControl::PlainMemo:
        return MemoText(static_cast<QPlainTextEdit*>(control)->toPlainText(), strip);
    case SettingsControl::RichMemo:
        return MemoText(static_cast<QTextEdit*>(control)->toPlainText(), strip);
    case SettingsControl::None:
        break;
    }
    return QString();
}

// The components a window or frame owns: every named descendant widget, in creation
// order, down to (but not into) embedded frames, which localise themselves. Widgets
// without an object name (or Qt's own "qt_" helpers inside composite controls) are
// nobody's named component and are never touched.
void CollectOwned(QWidget* parent, QList<QWidget*>& out)
{
    const QObjectList children = parent->children();
    for (QObject* object : children) {
        if (!object->isWidgetType())
            continue;
        auto* widget = static_cast<QWidget*>(object);
        if (widget->isWindow() || IsEmbeddedFrame(widget))
            continue;
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            out.append(widget);
        CollectOwned(widget, out);
    }
}

QList<QWidget*> OwnedComponents(QWidget* windowOrFrame)
{
    QList<QWidget*> owned;
    CollectOwned(windowOrFrame, owned);
    return owned;
}

} // namespace

bool IsEmbeddedFrame(const QWidget* widget)
{
    return widget && widget->property(kEmbeddedFrameProperty).toBool();
}

void MarkEmbeddedFrame(QWidget* frame)
{
    if (frame)
        frame->setProperty(kEmbeddedFrameProperty, true);
}

void LocalizeComponent(QWidget* windowOrFrame, const QString& module, const QString& section)
{
    if (!windowOrFrame)
        return;
    const LineList* lines = StringResourceManager().GetSection(module, section);
    if (windowOrFrame->isWindow()) {
        const QString caption = SectionText(lines, QStringLiteral("Caption"));
        if (!IsBlank(caption))
            windowOrFrame->setWindowTitle(caption);
    }
    // The list is taken first: setting a text may create or drop helper objects.
    for (QWidget* widget : OwnedComponents(windowOrFrame))
        LocalizeChild(widget, lines);
}

void FillFromSettings(QWidget* container, const LineList* mapping, const LineList* settings)
{
    if (!container)
        return;
    for (QWidget* child : OwnedComponents(container)) {
        const SettingsControl kind = SettingsControlKind(child);
        if (kind == SettingsControl::None)
            continue;
        QString text;
        if (mapping && settings) {
            const QString key = mapping->value(child->objectName());
            if (!key.isEmpty())
                text = settings->value(key);
        }
        SetControlText(child, kind, text);
    }
}

void CollectToSettings(QWidget* container, const LineList* mapping, LineList& settings,
                       bool strip)
{
    if (!container || !mapping)
        return;
    for (QWidget* child : OwnedComponents(container)) {
        const SettingsControl kind = SettingsControlKind(child);
        if (kind == SettingsControl::None)
            continue;
        const QString key = mapping->value(child->objectName());
        if (!key.isEmpty())
            settings.setValue(key, ControlText(child, kind, strip));
    }
}

void ApplyLanguageFont(QFont& font)
{
    TLanguageFont choice;
    if (!LanguageFont(StringResourceManager().GetLanguage(), choice))
        return;
    // The catalogue gives the size twice: as a pixel height at 96 dpi and in points.
    // The point size is used so that the text scales with the screen.
    font.setFamily(choice.Name);
    font.setPointSize(choice.Size);
}

} // namespace kelvane
