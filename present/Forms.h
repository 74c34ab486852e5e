#pragma once

// The three forms as they were designed at 96 dpi: client sizes, controls, captions, tab
// order, and the rules of their fields. Each front end builds its windows from these tables.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Settings.h"
#include "runtime/Texts.h"

namespace telvaro {

// The designed font of every form: its face, a height of 12 pixels, Shift-JIS.
inline constexpr char kFormFontFace[] = "ＭＳ Ｐゴシック";
inline constexpr int kFormFontHeight = -12;
inline constexpr int kFormFontCharset = 128;
inline constexpr int kDesignedDpi = 96;

struct DesignRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const DesignRect&) const = default;
};

enum class ControlKind { kLabel, kEdit, kSpinEdit, kComboBox, kButton, kImage };

struct ControlDesign {
  std::string_view name;
  ControlKind kind;
  DesignRect rect;
  // The caption or designed text; the image has none.
  std::optional<TextId> text;
  // Position in the tab order; none for a control the focus never reaches by Tab.
  std::optional<int> tabOrder;
  bool visible = true;
  bool readOnly = false;
  // A spin field's range and designed value: equal bounds mean no limit.
  int min = 0, max = 0, value = 0;
};

struct FormDesign {
  std::string_view name;
  TextId caption;
  int clientWidth = 0, clientHeight = 0;
  std::span<const ControlDesign> controls;

  const ControlDesign& Control(std::string_view controlName) const;
  // The controls that take the focus by Tab, in tab order.
  std::vector<const ControlDesign*> TabOrder() const;
};

// Where a label stands: as large as its caption, never smaller than designed. The face
// standing in for the designed one is a pixel or two wider here and there, and a pixel
// taller. Any unit, as long as the three are in the same one.
DesignRect LabelRect(const DesignRect& designed, int textWidth, int textHeight);

const FormDesign& Form1Design();
const FormDesign& Form2Design();
const FormDesign& Form3Design();

// A form's caption or a control's text as it first shows; the version text carries the
// version number.
std::string DesignedText(TextId id);

// The device list: 8 entries visible when dropped down, each 12 pixels high.
inline constexpr int kDeviceListVisible = 8;
inline constexpr int kDeviceListItemHeight = 12;

// Edit1KeyPress: Backspace, "." and the digits pass; every other typed character is dropped.
bool AddressFieldTakes(char32_t typed);

// The settings dialog's fields as its form logic fills and reads them.
class ISettingsFields {
 public:
  virtual ~ISettingsFields() = default;
  virtual void ClearComboBox1() = 0;  // its text and its items
  virtual void AddComboBox1Item(const std::string& name) = 0;
  virtual void SetEdit1Text(const std::string& text) = 0;
  // SpinEdit1 to SpinEdit5 through the value setter, which clamps.
  virtual void SetSpinEditValue(int number, int value) = 0;
  virtual void SetComboBox1Index(int index) = 0;  // -1 selects nothing

  virtual std::string Edit1Text() const = 0;
  virtual int SpinEditValue(int number) const = 0;  // as the field reads its text
  virtual int ComboBox1Index() const = 0;           // -1 when nothing is selected
};

// Open's copying in, in its order: the list emptied and refilled with the 28 kinds, the
// address, the port, interval and timeout, the kind (an unlisted one selects nothing),
// the head and the count.
void FillSettingsFields(ISettingsFields& fields, const TMonitorSettings& settings);
// OK's copying back, in the same order; no selected kind gives -1.
TMonitorSettings ReadSettingsFields(const ISettingsFields& fields);

}  // namespace telvaro
