#include "win32/TButton.h"

TButton::TButton(TForm& form, HWND window) : window_(window) {
  form.OnCommand(window_, [this](WORD code) {
    if (code == BN_CLICKED && OnClick) OnClick();
  });
}
