#include "present/Forms.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/DeviceKinds.h"
#include "core/Settings.h"
#include "runtime/Version.h"

namespace telvaro {

namespace {

using enum ControlKind;
using enum TextId;

ControlDesign Label(std::string_view name, DesignRect rect, TextId text, bool visible = true) {
  ControlDesign design{name, kLabel, rect, text, std::nullopt};
  design.visible = visible;
  return design;
}

ControlDesign Button(std::string_view name, DesignRect rect, TextId text, int tab) {
  return {name, kButton, rect, text, tab};
}

ControlDesign Spin(std::string_view name, DesignRect rect, int tab, SettingRange range, int value) {
  ControlDesign design{name, kSpinEdit, rect, std::nullopt, tab};
  design.min = range.min;
  design.max = range.max;
  design.value = value;
  return design;
}

ControlDesign StatusField() {
  // Tab order 0, but no tab stop: the first control to take the focus is Button4.
  ControlDesign design{"Edit2", kEdit, {95, 15, 219, 20}, std::nullopt, std::nullopt};
  design.readOnly = true;
  return design;
}

const ControlDesign kForm1Controls[] = {
    Label("Label10", {22, 21, 54, 12}, kStatusLabel),
    StatusField(),
    Label("Label1", {102, 53, 36, 12}, kRunningLabel, false),
    Button("Button4", {9, 44, 75, 25}, kSettingsButton, 1),
    Button("Button2", {157, 44, 75, 25}, kRunButton, 2),
    Button("Button3", {239, 44, 75, 25}, kStopButton, 3),
    Button("Button1", {9, 85, 75, 25}, kExitButton, 4),
    Button("Button5", {239, 85, 75, 25}, kVersionButton, 5),
};

const ControlDesign kForm2Controls[] = {
    Label("Label1", {13, 20, 50, 12}, kAddressLabel),
    {"Edit1", kEdit, {88, 14, 141, 20}, kDesignedAddress, 0},
    Label("Label2", {14, 50, 55, 12}, kPortLabel),
    Spin("SpinEdit1", {88, 44, 141, 21}, 1, kPortNoRange, 5000),
    Label("Label3", {14, 79, 66, 12}, kIntervalLabel),
    Spin("SpinEdit2", {88, 73, 141, 21}, 2, kIntervalRange, 1),
    Label("Label8", {232, 78, 20, 12}, kSecondsLabel),
    Label("Label4", {13, 109, 61, 12}, kTimeOutLabel),
    Spin("SpinEdit3", {88, 103, 141, 21}, 3, kTimeOutRange, 100),
    Label("Label9", {232, 109, 37, 12}, kMillisecondsLabel),
    Label("Label5", {14, 138, 57, 12}, kDeviceLabel),
    {"ComboBox1", kComboBox, {88, 133, 141, 20}, kDesignedList, 4},
    Label("Label6", {13, 168, 64, 12}, kHeadLabel),
    Spin("SpinEdit4", {88, 163, 141, 21}, 5, kDeviceStartRange, 0),
    Label("Label11", {232, 169, 44, 12}, kDecimalLabel),
    Label("Label7", {13, 197, 24, 12}, kCountLabel),
    Spin("SpinEdit5", {88, 192, 141, 21}, 6, kDeviceNumRange, 1),
    Button("Button1", {10, 224, 75, 25}, kOkButton, 7),
    Button("Button2", {183, 224, 75, 25}, kCancelButton, 8),
};

const ControlDesign kForm3Controls[] = {
    {"Image1", kImage, {12, 20, 32, 32}, std::nullopt, std::nullopt},
    Label("Label2", {73, 29, 33, 12}, kDesignedVersion),
    Label("Label1", {38, 74, 179, 12}, kNotice),
    Label("Label3", {37, 92, 185, 12}, kMakerAddress),
    Button("Button1", {160, 120, 75, 25}, kOkButton, 0),
};

// The designed caption "Form1" is never shown: the version text replaces it at creation.
const FormDesign kForm1{"Form1", kVersionText, 324, 124, kForm1Controls};
const FormDesign kForm2{"Form2", kSettingsCaption, 325, 258, kForm2Controls};
const FormDesign kForm3{"Form3", kVersionCaption, 247, 154, kForm3Controls};

}  // namespace

const ControlDesign& FormDesign::Control(std::string_view controlName) const {
  for (const ControlDesign& control : controls) {
    if (control.name == controlName) return control;
  }
  throw std::out_of_range("no control " + std::string(controlName) + " on " + std::string(name));
}

std::vector<const ControlDesign*> FormDesign::TabOrder() const {
  std::vector<const ControlDesign*> order;
  for (const ControlDesign& control : controls) {
    if (control.tabOrder) order.push_back(&control);
  }
  std::sort(order.begin(), order.end(), [](const ControlDesign* a, const ControlDesign* b) {
    return *a->tabOrder < *b->tabOrder;
  });
  return order;
}

DesignRect LabelRect(const DesignRect& designed, int textWidth, int textHeight) {
  return {designed.left, designed.top, std::max(designed.width, textWidth),
          std::max(designed.height, textHeight)};
}

const FormDesign& Form1Design() {
  return kForm1;
}

const FormDesign& Form2Design() {
  return kForm2;
}

const FormDesign& Form3Design() {
  return kForm3;
}

std::string VersionText() {
  return Text(kVersionText, {kVersion});
}

std::string DesignedText(TextId id) {
  return id == kVersionText ? VersionText() : Text(id);
}

bool AddressFieldTakes(char32_t typed) {
  return typed == U'\b' || typed == U'.' || (typed >= U'0' && typed <= U'9');
}

void FillSettingsFields(ISettingsFields& fields, const TMonitorSettings& settings) {
  fields.ClearComboBox1();
  for (const std::string& name : DisplayNames()) fields.AddComboBox1Item(name);
  fields.SetEdit1Text(settings.IPAddress);
  fields.SetSpinEditValue(1, settings.PortNo);
  fields.SetSpinEditValue(2, settings.Interval);
  fields.SetSpinEditValue(3, settings.TimeOut);
  const bool listed =
      settings.DeviceName >= 0 && settings.DeviceName < static_cast<int>(kDeviceKindCount);
  fields.SetComboBox1Index(listed ? settings.DeviceName : -1);
  fields.SetSpinEditValue(4, settings.DeviceStart);
  fields.SetSpinEditValue(5, settings.DeviceNum);
}

TMonitorSettings ReadSettingsFields(const ISettingsFields& fields) {
  TMonitorSettings settings;
  settings.IPAddress = fields.Edit1Text();
  settings.PortNo = fields.SpinEditValue(1);
  settings.Interval = fields.SpinEditValue(2);
  settings.TimeOut = fields.SpinEditValue(3);
  const int index = fields.ComboBox1Index();
  settings.DeviceName = index >= 0 ? index : -1;
  settings.DeviceStart = fields.SpinEditValue(4);
  settings.DeviceNum = fields.SpinEditValue(5);
  return settings;
}

}  // namespace telvaro
