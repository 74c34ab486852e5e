#pragma once

// A dialog form shown modally: its owner is disabled while it shows and the application's
// loop runs on, so that timers and sockets go on. It is centred on its first showing and
// keeps its place afterwards; the control that had the focus when it closed has it again.

#include "win32/TForm.h"

class TModalForm : public TForm {
 public:
  TModalForm(TApplication& application, const telvaro::FormDesign& design, HWND owner);

  // Returns when the form has closed.
  void ShowModal();
  // Ends ShowModal.
  void Close();
  bool Showing() const { return showing_; }

 protected:
  // The close box, the system menu and Alt+F4 close the form as Close does.
  void Closing() override { Close(); }

 private:
  void Centre();

  HWND owner_;
  bool shown_ = false;
  bool showing_ = false;
};
