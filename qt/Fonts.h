#pragma once

#include <QFont>
#include <QString>

// The family the forms were designed with.
QString FormFontFamily();
// The forms' font: the designed family at a pixel height of 12. Where that family is
// missing, a metric-compatible Japanese face stands in, so captions keep their widths.
QFont FormFont();
