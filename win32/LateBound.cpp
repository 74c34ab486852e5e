#include "win32/LateBound.h"

#include <objbase.h>

#include <string>

namespace win32 {

namespace {

constexpr wchar_t kCom[] = L"ole32.dll";

}  // namespace

bool LoaderKnowsSearchFlags() {
  static const bool knows = [] {
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    return kernel32 != nullptr && ::GetProcAddress(kernel32, "AddDllDirectory") != nullptr;
  }();
  return knows;
}

HMODULE LoadSystemLibrary(const wchar_t* library, LibraryLoader load, bool searchFlags) {
  if (searchFlags) {
    const HMODULE module = load(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;
  }
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + library;
  return load(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool EnterCom() {
  static const auto enter = LateBound<HRESULT WINAPI(LPVOID, DWORD)>(kCom, "CoInitializeEx");
  return enter != nullptr &&
         SUCCEEDED(enter(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

void LeaveCom() {
  static const auto leave = LateBound<void WINAPI()>(kCom, "CoUninitialize");
  if (leave != nullptr) leave();
}

HRESULT CreateComObject(REFCLSID server, REFIID wanted, void** object) {
  static const auto create = LateBound<HRESULT WINAPI(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*)>(
      kCom, "CoCreateInstance");
  if (create == nullptr) return E_NOTIMPL;
  return create(server, nullptr, CLSCTX_INPROC_SERVER, wanted, object);
}

}  // namespace win32
