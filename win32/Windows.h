#pragma once

// The Win32 headers as the whole front end includes them: Winsock first, the wide calls.

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>
// clang-format on
