#pragma once

#include <QDialog>

#include "present/Forms.h"

// A dialog form shown modally with no default or cancel button, so that Enter in a field
// and Escape press nothing. The first showing is centred on the screen; later ones keep the
// last position.
class TModalForm : public QDialog {
  Q_OBJECT
 public:
  // Returns when the dialog closes. Timers and sockets go on meanwhile.
  void ShowModal();

 protected:
  TModalForm(QWidget* parent, const telvaro::FormDesign& design, const QString& applicationTitle);
  void keyPressEvent(QKeyEvent* event) override;
  // Called before the first showing, for the control that takes the focus then.
  virtual void FirstShowing() {}

 private:
  bool shown_ = false;
};
