#pragma once

#include <QWidget>
#include <functional>

#include "present/SpinField.h"

class QInputMethodEvent;
class QKeyEvent;
class QLineEdit;
class QToolButton;

// A numeric field with up and down buttons, after the original class library's spin edit:
// a line edit and two tool buttons following present's SpinField rules.
class TSpinEdit final : public QWidget {
  Q_OBJECT
 public:
  explicit TSpinEdit(QWidget* parent = nullptr);

  void SetMinValue(int value);
  void SetMaxValue(int value);

  // Reads the text: anything that is no integer reads as the minimum, unclamped.
  int Value() const;
  // Clamped when the range is set, then shown as decimal text.
  void SetValue(int value);

  QString Text() const;
  void SetText(const QString& text);
  QLineEdit* Editor() const { return editor_; }
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

  // Called for a key, or committed input-method text, the field drops; a beep by default.
  std::function<void()> OnBeep;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Decides a key typed into the editor; true when the key is dropped.
  bool DropsKey(const QKeyEvent& key) const;
  // Strips what typing would drop from the text an input method commits; true when any was.
  bool DropsFromCommit(QInputMethodEvent& event) const;
  bool IsAcceptedChar(QChar c) const;
  void Step(int delta);
  // Replaces a value outside the range by the nearest bound.
  void ClampOnExit(telvaro::FocusMove move);
  // The editor fills the field; the buttons stand stacked inside its right edge.
  void LayOut();

  QLineEdit* editor_;
  QToolButton* up_;
  QToolButton* down_;
  telvaro::SpinField rules_{0, 0};
};
