#pragma once

#include <QString>

class QKeyEvent;

// The characters a key press types, as the original platform handed them to a
// key-press handler: Backspace, Enter, Escape and Ctrl+letter are control
// characters; Tab, Delete, arrows and Alt combinations type nothing.
QString TypedText(const QKeyEvent& event);
