#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/LateBound.h"

namespace {

struct Load {
  std::wstring file;
  DWORD flags;
};

// What the loader was asked, and the answer of a system that refuses the search flag.
std::vector<Load> asked;
DWORD refusal = ERROR_INVALID_PARAMETER;

HMODULE WINAPI RefusingSearchFlags(LPCWSTR file, HANDLE reserved, DWORD flags) {
  asked.push_back({file, flags});
  if ((flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0) {
    ::SetLastError(refusal);
    return nullptr;
  }
  return ::LoadLibraryExW(file, reserved, flags);
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  return std::wstring(folder, ::GetSystemDirectoryW(folder, MAX_PATH));
}

// A loader without the search flag: the library by its full path in the system folder.
TEST(LoadSystemLibrary, WithoutTheSearchFlagLoadsByTheSystemFoldersPath) {
  asked.clear();
  refusal = ERROR_INVALID_PARAMETER;
  const HMODULE shell = win32::LoadSystemLibrary(L"shell32.dll", RefusingSearchFlags);
  ASSERT_NE(shell, nullptr);
  EXPECT_NE(::GetProcAddress(shell, "ShellExecuteW"), nullptr);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].file, L"shell32.dll");
  EXPECT_EQ(asked[0].flags, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32));
  EXPECT_EQ(asked[1].file, SystemFolder() + L"\\shell32.dll");
  EXPECT_EQ(asked[1].flags, static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
}

// Any other failure is the library's own: it is not looked for anywhere else.
TEST(LoadSystemLibrary, AMissingLibraryIsLookedForNowhereElse) {
  asked.clear();
  refusal = ERROR_MOD_NOT_FOUND;
  EXPECT_EQ(win32::LoadSystemLibrary(L"shell32.dll", RefusingSearchFlags), nullptr);
  EXPECT_EQ(asked.size(), 1u);
  asked.clear();
  EXPECT_EQ(win32::LoadSystemLibrary(L"telvaro-no-such-library.dll"), nullptr);
}

}  // namespace
