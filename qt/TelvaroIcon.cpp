#include "qt/TelvaroIcon.h"

namespace {

// Colours from the 16-colour VGA palette, so the picture survives a 4-bit icon format.
// clang-format off
const char* const kTelvaroXpm[] = {
    "32 32 12 1",
    "  c None",
    "# c #808080",
    "b c #0000FF",
    "k c #000000",
    "l c #00FF00",
    "n c #000080",
    "o c #808000",
    "r c #FF0000",
    "s c #C0C0C0",
    "t c #008080",
    "w c #FFFFFF",
    "y c #FFFF00",
    "                                ",
    "                                ",
    "    kkkkkkkkkkkkkkkkkkkkkkk     ",
    "    kwwwwwwwwwwwwwwwwwwwwwk#    ",
    "    kwssssssssssssssssssssk#    ",
    "    kwskkkkkkkkkkkkkkkkkssk#    ",
    "    kwsknnnnnnnnnnnnnnnkssk#    ",
    "    kwsknnnnnnnnnllnnnlkssk#    ",
    "    kwsknnnnnnnnlnnlnlnkssk#    ",
    "    kwsknnnllnnnnnnnlnnkssk#    ",
    "    kwsknnlnnlnlnnnnnnnkssk#    ",
    "    kwskllnnnnlnnnnnnnnkssk#    ",
    "    kwsktntntntntntntntkssk#    ",
    "    kwskkkkkkkkkkkkkkkkkssk#    ",
    "    kwssssssssssssssssssssk#    ",
    "    kwssssssssssssssssssssk#    ",
    "    kwssllsllsrrsyysbbbbssk#    ",
    "    kwssllsllsrrsyysbbbbssk#    ",
    "    kwssssssssssssssssssssk#    ",
    "    kwssssssssssssssssssssk#    ",
    "    kwskkkkkkkkkkkkkkkkkssk#    ",
    "    kwskwwkwwkwwkwwkwwkkssk#    ",
    "    kwskwskwskwskwskwskkssk#    ",
    "    kwskkkkkkkkkkkkkkkkkssk#    ",
    "    kwsk##k##k##k##k##kkssk#    ",
    "    kwskkkkkkkkkkkkkkkkkssk#    ",
    "    kwsssssskoooooksssssssk#    ",
    "    kwsssssskkkkkkksssssssk#    ",
    "    kkkkkkkkkkkkkkkkkkkkkkk#    ",
    "     #######################    ",
    "                                ",
    "                                "
};
// clang-format on

}  // namespace

QPixmap TelvaroIcon() {
  return QPixmap(kTelvaroXpm);
}
