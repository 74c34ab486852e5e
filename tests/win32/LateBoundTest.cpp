#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/RowName.h"
#include "win32/LateBound.h"

namespace {

using telvaro::testing_support::PrintTo;
using telvaro::testing_support::RowName;

struct Load {
  std::wstring file;
  DWORD flags;
  bool operator==(const Load&) const = default;
};

void PrintTo(const Load& load, std::ostream* os) {
  *os << std::string(load.file.begin(), load.file.end()) << " with flags " << load.flags;
}

// What the loader was asked, and its answer to the search flag: none, or this refusal.
std::vector<Load> asked;
DWORD refusal = ERROR_SUCCESS;

HMODULE WINAPI Loader(LPCWSTR file, HANDLE reserved, DWORD flags) {
  asked.push_back({file, flags});
  if ((flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0 && refusal != ERROR_SUCCESS) {
    ::SetLastError(refusal);
    return nullptr;
  }
  return ::LoadLibraryExW(file, reserved, flags);
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  return std::wstring(folder, ::GetSystemDirectoryW(folder, MAX_PATH));
}

const Load kBySearchFlag{L"shell32.dll", LOAD_LIBRARY_SEARCH_SYSTEM32};
Load ByPath() {
  return {SystemFolder() + L"\\shell32.dll", LOAD_WITH_ALTERED_SEARCH_PATH};
}

struct LoaderCase {
  const char* name;
  bool searchFlags;  // whether the system has AddDllDirectory
  DWORD refusal;     // the loader's answer to the search flag
  std::vector<Load> (*expected)();
};

class LoadSystemLibrary : public testing::TestWithParam<LoaderCase> {};

// shell32 from the system folder, asked for as the loader allows it.
TEST_P(LoadSystemLibrary, LoadsFromTheSystemFolderAsTheLoaderAllows) {
  asked.clear();
  refusal = GetParam().refusal;
  const HMODULE shell = win32::LoadSystemLibrary(L"shell32.dll", Loader, GetParam().searchFlags);
  ASSERT_NE(shell, nullptr);
  EXPECT_NE(::GetProcAddress(shell, "ShellExecuteW"), nullptr);
  EXPECT_EQ(asked, GetParam().expected());
}

INSTANTIATE_TEST_SUITE_P(Loaders, LoadSystemLibrary,
                         testing::Values(
                             // Windows 8 and later, or 7 with its loader update.
                             LoaderCase{"WithTheSearchFlags", true, ERROR_SUCCESS,
                                        [] { return std::vector<Load>{kBySearchFlag}; }},
                             // A Windows 7 without it is never asked with a flag it does not know.
                             LoaderCase{"WithoutAddDllDirectory", false, ERROR_INVALID_PARAMETER,
                                        [] { return std::vector<Load>{ByPath()}; }},
                             // A loader that has the call and refuses the flag all the same.
                             LoaderCase{"RefusingTheFlagAllTheSame", true, ERROR_INVALID_PARAMETER,
                                        [] {
                                          return std::vector<Load>{kBySearchFlag, ByPath()};
                                        }}),
                         RowName());

// Any other failure is the library's own: it is not looked for anywhere else.
TEST(LoadSystemLibraryFailure, AMissingLibraryIsLookedForNowhereElse) {
  asked.clear();
  refusal = ERROR_MOD_NOT_FOUND;
  EXPECT_EQ(win32::LoadSystemLibrary(L"shell32.dll", Loader, true), nullptr);
  EXPECT_EQ(asked.size(), 1u);
  asked.clear();
  EXPECT_EQ(win32::LoadSystemLibrary(L"telvaro-no-such-library.dll"), nullptr);
}

}  // namespace
