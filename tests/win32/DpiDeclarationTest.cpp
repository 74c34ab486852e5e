// The DPI awareness that the manifest declares is the one the forms can follow: per monitor
// only where the system tells each window's DPI, the system's DPI everywhere else.
#include <gtest/gtest.h>

#include <string>

#include "win32/Windows.h"

namespace {

// The manifest that this program carries, as the program's own.
std::string Manifest() {
  const HMODULE self = ::GetModuleHandleW(nullptr);
  const HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (found == nullptr) return {};
  const HGLOBAL loaded = ::LoadResource(self, found);
  const char* bytes = static_cast<const char*>(::LockResource(loaded));
  return bytes != nullptr ? std::string(bytes, ::SizeofResource(self, found)) : std::string();
}

std::string Element(const std::string& text, const std::string& name) {
  const std::size_t open = text.find("<" + name + " ");
  const std::size_t start = text.find('>', open);
  const std::size_t end = text.find("</" + name + ">", start);
  if (open == std::string::npos || start == std::string::npos || end == std::string::npos) {
    return "(no " + name + ")";
  }
  return text.substr(start + 1, end - start - 1);
}

// Windows 8.1 and 10 before 1607 read only dpiAware: "true/pm" would make them per monitor,
// with no call that gives a window's DPI, and the forms laid out for the main monitor's.
TEST(DpiDeclaration, IsPerMonitorOnlyWhereTheSystemTellsEachWindowsDpi) {
  const std::string manifest = Manifest();
  ASSERT_FALSE(manifest.empty());
  EXPECT_EQ(Element(manifest, "dpiAware"), "true");
  EXPECT_EQ(Element(manifest, "dpiAwareness"), "PerMonitorV2, PerMonitor");
}

}  // namespace
