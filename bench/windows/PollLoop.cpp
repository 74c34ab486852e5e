// The Win32 reference for CPU at 1 Hz and reply to CSV line: a bare Winsock loop that sends
// a 10-word batch read to 127.0.0.1:PORT every second, waits for the reply with select()
// and appends each reply as one line to bare.csv in the working folder, opened and closed
// per line as Telvaro does. Ends by itself after SECONDS.
// Usage: telvaro_win_poll.exe PORT SECONDS
#include <windows.h>
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT SECONDS\n", argv[0]);
    return 2;
  }
  WSADATA data{};
  ::WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  static const unsigned char request[21] = {0x50, 0, 0, 0xFF, 0xFF, 3, 0, 0x0C, 0,  1, 0,
                                            1,    4, 0, 0,    0,    0, 0, 0xA8, 10, 0};
  const ULONGLONG end = ::GetTickCount64() + 1000ull * static_cast<ULONGLONG>(std::atoi(argv[2]));
  ULONGLONG next = ::GetTickCount64();
  while (next < end) {
    ::sendto(s, reinterpret_cast<const char*>(request), sizeof request, 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
    next += 1000;
    for (;;) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= next) break;
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s, &readable);
      const ULONGLONG wait = next - now;
      timeval timeout{static_cast<long>(wait / 1000), static_cast<long>(wait % 1000 * 1000)};
      if (::select(0, &readable, nullptr, nullptr, &timeout) <= 0) continue;
      unsigned char reply[2048];
      const int n = ::recv(s, reinterpret_cast<char*>(reply), sizeof reply, 0);
      if (n < 11) continue;
      char line[8192];
      const std::time_t clock = std::time(nullptr);
      std::tm local{};
      ::localtime_s(&local, &clock);
      int length = std::snprintf(line, sizeof line, "%4.4d-%2.2d-%2.2d,%2.2d:%2.2d:%2.2d",
                                 local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                 local.tm_hour, local.tm_min, local.tm_sec);
      for (int w = 0; w < (n - 11) / 2 && length < 8000; ++w) {
        const short value = static_cast<short>(reply[11 + 2 * w] | (reply[12 + 2 * w] << 8));
        length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                                ",%d", value);
      }
      length +=
          std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), "\r\n");
      const HANDLE log = ::CreateFileW(L"bare.csv", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD written = 0;
      ::WriteFile(log, line, static_cast<DWORD>(length), &written, nullptr);
      ::CloseHandle(log);
    }
  }
  ::closesocket(s);
  return 0;
}
