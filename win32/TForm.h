#pragma once

// A form built from its design: a window of the designed client size with a single fixed
// border, the system menu and the minimize box, in the forms' font on the button face
// colour, its controls made in tab order. The keyboard rules of the original forms hold:
// Tab and Shift+Tab move through the tab stops, Enter presses a button only while it has
// the focus, Escape presses nothing, Space presses the focused button.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "present/Forms.h"
#include "win32/Windows.h"

class TApplication;

class TForm {
 public:
  TForm(TApplication& application, const telvaro::FormDesign& design, HWND owner);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  HWND Handle() const { return window_; }
  const telvaro::FormDesign& Design() const { return design_; }
  // The control made from the design's entry of that name ("Button1", "Edit2" ...).
  HWND Control(std::string_view name) const;
  UINT Dpi() const { return dpi_; }
  HFONT Font() const { return font_; }

  void SetCaption(const std::string& text);
  std::string Caption() const;
  // A label's caption; the label grows to it.
  void SetLabelText(HWND label, const std::string& text);
  // Lays every control out again at the form's DPI.
  void Relayout();

  // The form whose window holds `window`, if it is one of the forms.
  static TForm* Holding(HWND window);
  // The keyboard rules, before the message is dispatched; true when it is used up.
  bool PreTranslate(const MSG& message);
  // What a control tells its form (WM_COMMAND), by the control's window.
  void OnCommand(HWND control, std::function<void(WORD code)> handler);

 protected:
  TApplication& Application() { return application_; }
  // Messages of the form's window; the default keeps the focus and the layout.
  virtual LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
  // A key that the form gives a meaning of its own (the main window's Ctrl+D).
  virtual bool Shortcut(const MSG& /*message*/) { return false; }
  // The window is closing: by the close box, the system menu or Alt+F4.
  virtual void Closing() {}
  // The controls have been laid out again for a new DPI.
  virtual void LaidOut() {}
  // Where the focus goes when the form is activated.
  void SetFocusOnActivation(HWND control) { lastFocus_ = control; }
  HWND FocusedControl() const;

 private:
  struct Placed {
    const telvaro::ControlDesign* design;
    HWND window;
  };

  HWND Make(const telvaro::ControlDesign& control, int id);
  void LayOut(UINT dpi);
  RECT PlaceOf(const Placed& placed) const;
  void DrawImage(const DRAWITEMSTRUCT& item) const;
  LRESULT ControlColour(HDC dc, HWND control);
  void MoveFocus(bool backwards);

  TApplication& application_;
  const telvaro::FormDesign& design_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = telvaro::kDesignedDpi;
  std::vector<Placed> controls_;
  std::unordered_map<HWND, std::function<void(WORD)>> commands_;
  HWND lastFocus_ = nullptr;
};

// The window styles of every form: a single fixed border, the system menu and minimize.
inline constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
