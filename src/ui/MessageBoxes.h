// The message boxes of the window. Every box the administrator sees is captioned "提示" and is
// wide enough for its caption, however short its text; texts show as plain text, never markup.
#pragma once

#include <QString>

class QWidget;

namespace kv {

enum class BoxIcon { None, Information };

// A modal box with the caption "提示" and an OK button; waits for it.
void ShowHint(QWidget* parent, const QString& text, BoxIcon icon = BoxIcon::None);

// The information box of the start-up: information icon, at most 254 characters of text. On a
// platform without a screen (offscreen, minimal) nobody could answer it, so the text goes to
// standard error instead.
void ShowStartupInfo(const QString& text);

// The question before the exit; true on Yes.
bool AskExit(QWidget* parent);

// A question captioned "提示" with Yes and No (No is the default); true on Yes.
bool AskYesNo(QWidget* parent, const QString& text);

enum class Answer { Yes, No, Cancel };
// A question captioned "提示" with Yes, No and Cancel (Cancel: Escape and the close box).
Answer AskYesNoCancel(QWidget* parent, const QString& text);

// Loads Qt's own Chinese texts (the buttons of message boxes, the edit menu of text fields),
// from Qt's translations folder; false when they are not installed.
bool InstallChineseTranslations();

}  // namespace kv
