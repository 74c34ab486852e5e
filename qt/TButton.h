#pragma once

#include <QPushButton>

// A push button that is never a default button, so Enter presses it only while it has the
// focus, as Space does.
class TButton final : public QPushButton {
  Q_OBJECT
 public:
  TButton(const QString& caption, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
