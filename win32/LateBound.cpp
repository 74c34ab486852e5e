#include "win32/LateBound.h"

#include <objbase.h>

namespace win32 {

namespace {

constexpr wchar_t kCom[] = L"ole32.dll";

}  // namespace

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
