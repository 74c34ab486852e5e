// Calls a user32 function that its import library names by ordinal only: the import check
// must refuse it. Built, never run.
#include <windows.h>

extern "C" __declspec(dllimport) BOOL WINAPI TelvaroUser32Ordinal2005();

int main() {
  return TelvaroUser32Ordinal2005() ? 0 : 1;
}
