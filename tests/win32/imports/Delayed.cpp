// Delay-loads a kernel32 function of Windows 8, which the Windows 7 headers do not declare:
// the import check must refuse it. Built, never run.
#include <windows.h>

extern "C" __declspec(dllimport) void WINAPI GetSystemTimePreciseAsFileTime(FILETIME* time);

int main() {
  FILETIME time{};
  GetSystemTimePreciseAsFileTime(&time);
  return static_cast<int>(time.dwLowDateTime & 1);
}
