#pragma once

// The Win32 headers as the whole front end includes them: Winsock first, the wide calls.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>
// clang-format on
