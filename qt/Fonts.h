#pragma once

#include <QFont>
#include <QString>

// The family the forms were designed with.
QString FormFontFamily();
// The forms' font: the designed family at a pixel height of 12. Where that family is
// missing, the metric-compatible Japanese face that stands in for it, so captions keep
// their widths.
QFont FormFont();
