#pragma once

#include <QMargins>

class QWidget;

// What a window manager needs to know of a fixed-size window, where there is one (X11).
// Elsewhere these do nothing: the platform takes the frame from the window's own flags.

// Offers the window manager a frame with no resize and no maximize: moving, and the
// minimize and close the window's flags ask for; a border, title bar and system menu.
// Also gives the icon text to taskbars that read only the older property.
// Call it between the making of the native window and its first mapping.
void OfferFixedFrame(QWidget* window);

// The frame the window manager will put around a window that it has not mapped yet,
// as far as it says within a short time; empty when nobody says.
QMargins ExpectedFrameMargins(QWidget* window);
