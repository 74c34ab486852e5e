#pragma once

// The system libraries that only some paths need (the file dialogs, COM for them and for
// PNG files, the shell for the web address) are bound the first time one of their functions
// is called. Under wine every library imported at start is loaded, with all of its own,
// before the main window shows: start-up and memory on every run for what most runs never do.

#include "win32/Windows.h"

namespace win32 {

using LibraryLoader = HMODULE(WINAPI*)(LPCWSTR file, HANDLE reserved, DWORD flags);

// Whether the loader knows the search flags of LoadLibraryEx: Windows 8 and later, and a
// Windows 7 with its loader update (KB2533623), which came with AddDllDirectory; that call's
// presence is the documented test.
bool LoaderKnowsSearchFlags();

// `library` of the system folder, which stays loaded; null when it is missing. Never from
// the program's own folder: a file put beside Telvaro.exe must not stand in. Without the
// search flags (or when the loader refuses them all the same), by its full path in the
// system folder, its own libraries looked for beside it first. `load` is the loader's call.
HMODULE LoadSystemLibrary(const wchar_t* library, LibraryLoader load = ::LoadLibraryExW,
                          bool searchFlags = LoaderKnowsSearchFlags());

// `name` in `library` of the system folder; null when either is missing.
template <class Function>
Function* LateBound(const wchar_t* library, const char* name) {
  const HMODULE module = LoadSystemLibrary(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// COM in a single-threaded apartment of the calling thread; false when it cannot be had.
// Each true is ended by one LeaveCom in the same thread.
bool EnterCom();
void LeaveCom();
// CoCreateInstance of an in-process server.
HRESULT CreateComObject(REFCLSID server, REFIID wanted, void** object);

}  // namespace win32
