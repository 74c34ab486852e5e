#pragma once

#include <QString>

class QKeyEvent;

// The characters a key press types, as a key-press handler gets them: Backspace, Enter,
// Escape and Ctrl+letter are control characters; Tab, Delete, arrows and Alt combinations
// type nothing.
QString TypedText(const QKeyEvent& event);
