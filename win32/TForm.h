#pragma once

// A form built from its design: a window of the designed client size with a single fixed
// border, the system menu and the minimize box, in the forms' font on the button face
// colour, its controls made in tab order, with the keyboard rules of every window of ours
// (TopWindow.h); Space presses the focused button.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "present/Forms.h"
#include "win32/TopWindow.h"
#include "win32/Windows.h"

class TApplication;

class TForm : public TopWindow {
 public:
  TForm(TApplication& application, const telvaro::FormDesign& design, HWND owner);
  ~TForm() override;
  const telvaro::FormDesign& Design() const { return design_; }
  // The control made from the design's entry of that name ("Button1", "Edit2" ...).
  HWND Control(std::string_view name) const;
  UINT Dpi() const { return dpi_; }
  HFONT Font() const { return font_; }

  void SetCaption(const std::string& text);
  std::string Caption() const;
  // A label's caption; the label grows to it.
  void SetLabelText(HWND label, const std::string& text);

  // What a control tells its form (WM_COMMAND), by the control's window.
  void OnCommand(HWND control, std::function<void(WORD code)> handler);

 protected:
  TApplication& Application() { return application_; }
  LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The window is closing: by the close box, the system menu or Alt+F4.
  virtual void Closing() {}
  // The controls have been laid out again for a new DPI.
  virtual void LaidOut() {}

 private:
  struct Placed {
    const telvaro::ControlDesign* design;
    HWND window;
  };

  HWND Make(const telvaro::ControlDesign& control, int id);
  void LayOut(UINT dpi);
  RECT PlaceOf(const Placed& placed) const;
  void DrawImage(const DRAWITEMSTRUCT& item) const;
  void DpiChanged(UINT dpi) override;

  TApplication& application_;
  const telvaro::FormDesign& design_;
  HFONT font_ = nullptr;
  UINT dpi_ = telvaro::kDesignedDpi;
  std::vector<Placed> controls_;
  std::unordered_map<HWND, std::function<void(WORD)>> commands_;
};

// The window styles of every form: a single fixed border, the system menu and minimize.
inline constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
