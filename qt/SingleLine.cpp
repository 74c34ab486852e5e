#include "qt/SingleLine.h"

#include <QLineEdit>
#include <QValidator>

namespace {

class FirstLineValidator final : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int& pos) const override {
    qsizetype cut = 0;
    while (cut < input.size() && input[cut] != u'\r' && input[cut] != u'\n') ++cut;
    if (cut == input.size()) return Acceptable;
    // The field held no line break before, so this one came with the text just
    // inserted, which ends at the cursor.
    const qsizetype end = pos > cut ? pos : input.size();
    input.remove(cut, end - cut);
    pos = static_cast<int>(cut);
    return Acceptable;
  }
};

}  // namespace

void KeepFirstLine(QLineEdit* edit) {
  edit->setValidator(new FirstLineValidator(edit));
}
