// The forms' logic: what the settings dialog's Open copies in and in what order, what OK
// copies back, the address field's keys, and the designs' tab orders.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/DeviceKinds.h"
#include "present/Forms.h"
#include "present/SpinField.h"
#include "tests/support/RowName.h"

namespace telvaro {
namespace {

using testing_support::PrintTo;
using testing_support::RowName;

// The dialog's fields as plain values, with the spin fields' own rules, and a record of
// every call in order.
class RecordedFields final : public ISettingsFields {
 public:
  RecordedFields() {
    for (int number = 1; number <= 5; ++number) {
      const ControlDesign& design = Form2Design().Control("SpinEdit" + std::to_string(number));
      spins.emplace_back(design.min, design.max);
      texts.push_back(std::to_string(design.value));
    }
  }
  void ClearComboBox1() override {
    calls.push_back("clear list");
    items.clear();
    index = -1;
  }
  void AddComboBox1Item(const std::string& name) override {
    if (calls.back() != "add names") calls.push_back("add names");
    items.push_back(name);
  }
  void SetEdit1Text(const std::string& text) override {
    calls.push_back("Edit1");
    address = text;
  }
  void SetSpinEditValue(int number, int value) override {
    calls.push_back("SpinEdit" + std::to_string(number));
    texts[static_cast<std::size_t>(number - 1)] =
        spins[static_cast<std::size_t>(number - 1)].TextOf(value);
  }
  void SetComboBox1Index(int selected) override {
    calls.push_back("ComboBox1");
    index = selected;
  }
  std::string Edit1Text() const override { return address; }
  int SpinEditValue(int number) const override {
    return spins[static_cast<std::size_t>(number - 1)].ValueOf(
        texts[static_cast<std::size_t>(number - 1)]);
  }
  int ComboBox1Index() const override { return index; }

  std::vector<std::string> calls;
  std::vector<std::string> items;
  std::string address;
  std::vector<SpinField> spins;
  std::vector<std::string> texts;
  int index = -1;
};

TEST(SettingsForm, OpenRefillsEveryFieldInItsOrder) {
  RecordedFields fields;
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";
  FillSettingsFields(fields, settings);
  FillSettingsFields(fields, settings);
  const std::vector<std::string> once = {"clear list", "add names", "Edit1",
                                         "SpinEdit1",  "SpinEdit2", "SpinEdit3",
                                         "ComboBox1",  "SpinEdit4", "SpinEdit5"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(fields.calls, twice);
  EXPECT_EQ(fields.items, DisplayNames()) << "the list always holds exactly the 28 kinds";
  EXPECT_EQ(ReadSettingsFields(fields), settings);
}

struct RoundCase {
  const char* name;
  TMonitorSettings in;
  TMonitorSettings out;  // after Open and OK
};

TMonitorSettings With(void (*change)(TMonitorSettings&)) {
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";
  change(settings);
  return settings;
}

class OpenThenOk : public testing::TestWithParam<RoundCase> {};

TEST_P(OpenThenOk, StoresWhatTheFieldsShow) {
  RecordedFields fields;
  FillSettingsFields(fields, GetParam().in);
  EXPECT_EQ(ReadSettingsFields(fields), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OpenThenOk,
    testing::Values(
        RoundCase{"Defaults", With([](TMonitorSettings&) {}), With([](TMonitorSettings&) {})},
        RoundCase{"PortAboveTheRange", With([](TMonitorSettings& s) { s.PortNo = 65536; }),
                  With([](TMonitorSettings& s) { s.PortNo = 65535; })},
        RoundCase{"NoTimeOut", With([](TMonitorSettings& s) { s.TimeOut = 0; }),
                  With([](TMonitorSettings& s) { s.TimeOut = 100; })},
        RoundCase{"UnlistedKind", With([](TMonitorSettings& s) { s.DeviceName = 40; }),
                  With([](TMonitorSettings& s) { s.DeviceName = -1; })},
        RoundCase{"NoKind", With([](TMonitorSettings& s) { s.DeviceName = -1; }),
                  With([](TMonitorSettings& s) { s.DeviceName = -1; })},
        RoundCase{"LastKind", With([](TMonitorSettings& s) { s.DeviceName = 27; }),
                  With([](TMonitorSettings& s) { s.DeviceName = 27; })},
        RoundCase{"HeadWithoutLimit", With([](TMonitorSettings& s) { s.DeviceStart = -70000; }),
                  With([](TMonitorSettings& s) { s.DeviceStart = -70000; })},
        RoundCase{"NoWords", With([](TMonitorSettings& s) { s.DeviceNum = 0; }),
                  With([](TMonitorSettings& s) { s.DeviceNum = 1; })},
        RoundCase{"AddressUnchecked", With([](TMonitorSettings& s) { s.IPAddress = "plc.local"; }),
                  With([](TMonitorSettings& s) { s.IPAddress = "plc.local"; })}),
    RowName());

TEST(SettingsForm, EmptiedFieldsReadAsTheirMinimum) {
  RecordedFields fields;
  FillSettingsFields(fields, With([](TMonitorSettings&) {}));
  fields.texts[3] = "";  // SpinEdit4, the head
  fields.texts[4] = "";  // SpinEdit5, the count
  const TMonitorSettings read = ReadSettingsFields(fields);
  EXPECT_EQ(read.DeviceStart, 0);
  EXPECT_EQ(read.DeviceNum, 1);
}

struct KeyCase {
  const char* name;
  char32_t typed;
  bool passes;
};

class AddressField : public testing::TestWithParam<KeyCase> {};

TEST_P(AddressField, PassesDigitsDotsAndBackspaceOnly) {
  EXPECT_EQ(AddressFieldTakes(GetParam().typed), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AddressField,
    testing::Values(KeyCase{"Digit", U'0', true}, KeyCase{"Nine", U'9', true},
                    KeyCase{"Dot", U'.', true}, KeyCase{"Backspace", U'\b', true},
                    KeyCase{"Letter", U'a', false}, KeyCase{"Colon", U':', false},
                    KeyCase{"Space", U' ', false}, KeyCase{"Enter", U'\r', false},
                    KeyCase{"Tab", U'\t', false}, KeyCase{"Delete", U'\x7f', false},
                    KeyCase{"FullwidthDigit", U'１', false},
                    KeyCase{"IdeographicStop", U'。', false}),
    RowName());

struct TabCase {
  const char* name;
  const FormDesign& (*design)();
  std::vector<std::string> order;
  const char* firstFocus;
};

class Designs : public testing::TestWithParam<TabCase> {};

TEST_P(Designs, HaveTheirTabOrderAndUniqueNames) {
  const FormDesign& form = GetParam().design();
  std::vector<std::string> order;
  for (const ControlDesign* control : form.TabOrder()) order.emplace_back(control->name);
  EXPECT_EQ(order, GetParam().order);
  std::set<std::string_view> names;
  for (const ControlDesign& control : form.controls) {
    EXPECT_TRUE(names.insert(control.name).second) << control.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Designs,
    testing::Values(TabCase{"MainWindow",
                            Form1Design,
                            {"Button4", "Button2", "Button3", "Button1", "Button5"},
                            "Button4"},
                    TabCase{"SettingsDialog",
                            Form2Design,
                            {"Edit1", "SpinEdit1", "SpinEdit2", "SpinEdit3", "ComboBox1",
                             "SpinEdit4", "SpinEdit5", "Button1", "Button2"},
                            "Edit1"},
                    TabCase{"VersionDialog", Form3Design, {"Button1"}, "Button1"}),
    RowName());

TEST(Designs, ALabelGrowsToItsCaptionButNeverShrinks) {
  const DesignRect designed{13, 20, 50, 12};
  EXPECT_EQ(LabelRect(designed, 48, 11), designed);
  EXPECT_EQ(LabelRect(designed, 53, 11), (DesignRect{13, 20, 53, 12}));
  EXPECT_EQ(LabelRect(designed, 40, 14), (DesignRect{13, 20, 50, 14}));
}

TEST(Designs, TheMainWindowStartsIdleWithItsIndicatorHidden) {
  EXPECT_FALSE(Form1Design().Control("Label1").visible);
  EXPECT_TRUE(Form1Design().Control("Edit2").readOnly);
  EXPECT_EQ(DesignedText(Form1Design().caption), "Telvaro Ver 0.1 2004-01-03");
  EXPECT_THROW(Form1Design().Control("Button9"), std::out_of_range);
}

}  // namespace
}  // namespace telvaro
