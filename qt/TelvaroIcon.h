#pragma once

#include <QPixmap>

// The program's icon: a 32 x 32, 16-colour picture of a controller module with a trend display.
QPixmap TelvaroIcon();
