// Localisation of windows and frames: applies a catalogue section of the text resource
// manager to a widget and the named widgets it owns, fills and collects
// the edits of a connection frame through a name mapping, and chooses the font of the
// current language. User-interface thread only; nothing is owned, every widget and
// list is borrowed for the call.
#pragma once

#include <QString>

class QFont;
class QWidget;

namespace kelvane {

class LineList;

// Applies the section `section` of the catalogue module `module` (current language) to
// `windowOrFrame`: a top-level window takes its title from "Caption" when that is not
// blank; then each component it owns gets the value of its objectName, escapes
// replaced, by its kind. The components a window or frame owns are its named descendant
// widgets at any depth (inside group boxes, panels, tab pages), in creation order, but
// not those of an embedded frame (a child marked with MarkEmbeddedFrame: it localises
// itself) nor of another window; unnamed widgets and Qt's "qt_" helpers are skipped:
//   QLabel (showing text, not a picture), QPushButton: text; tooltip := value of
//     "<name>.Hint" when that is not blank, else no tooltip;
//   QToolButton: only the tooltip, as above;
//   QPlainTextEdit, QTextEdit (memo), QRadioButton, QCheckBox: text;
//   QGroupBox (also a radio group): title;
//   QTabWidget: the tab text of each of its pages, by the page's objectName;
//   anything else (single-line edits, combo boxes, pictures ...): untouched, so that a
//     language change never overwrites what the user entered.
// A missing section acts as an empty one; a name without a key gets empty text.
void LocalizeComponent(QWidget* windowOrFrame, const QString& module, const QString& section);

// For every owned QLineEdit, QComboBox, QPlainTextEdit and QTextEdit, in order:
// its text := settings value of the key that `mapping` gives for its objectName; empty
// when either list is null or the mapping has no (or an empty) key for the name. An
// editable combo box gets the text in its edit field; a drop-down list selects the item
// with that text (ignoring case), or none when there is no such item.
void FillFromSettings(QWidget* container, const LineList* mapping, const LineList* settings);

// For the same controls: when `mapping` gives a non-empty key for the objectName, the
// settings get key=text (an empty text removes the key). Memo lines are joined with
// CR LF; with `strip` set, memo texts lose every TAB, CR and LF instead.
void CollectToSettings(QWidget* container, const LineList* mapping, LineList& settings,
                       bool strip);

// Sets family and point size for the current language ("CN": 宋体 9 pt, "EN": Tahoma
// 8 pt); other languages leave the font unchanged.
void ApplyLanguageFont(QFont& font);

// Dynamic property that marks a widget as an embedded frame with texts of its own.
inline constexpr char kEmbeddedFrameProperty[] = "kelvaneEmbeddedFrame";
void MarkEmbeddedFrame(QWidget* frame);
bool IsEmbeddedFrame(const QWidget* widget);

} // namespace kelvane
