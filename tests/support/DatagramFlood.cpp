#include "DatagramFlood.h"

#include <algorithm>
#include <cstdlib>

#include "core/SocketLayer.h"

#if defined(_WIN32) && defined(TELVARO_NATIVE_FLOOD)
#include <windows.h>

#include "core/Win32Text.h"
#endif

namespace telvaro::testing_support {

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

}  // namespace

DatagramFlood::DatagramFlood(std::string bytes) : bytes_(std::move(bytes)) {
  std::string error;
  socket_ = SystemSockets().OpenUdpOn(kLoopback, 0, error);
}

DatagramFlood::DatagramFlood(std::uint16_t port, Bursts bursts, std::string bytes)
    : DatagramFlood(std::move(bytes)) {
  thread_ = std::thread([this, port, bursts] {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes_.data());
    for (int round = 0; round < bursts.rounds && socket_ != SocketLayer::kNoSocket; ++round) {
      for (int i = 0; i < bursts.perRound; ++i) {
        SystemSockets().SendTo(socket_, {kLoopback, port}, data, bytes_.size());
      }
      std::this_thread::sleep_for(bursts.pause);
    }
    done_ = true;
  });
}

std::string DatagramFlood::Word(const std::string& datagram) {
  if (!datagram.empty() && datagram.find_first_not_of('x') == std::string::npos) {
    return std::to_string(datagram.size());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string word = "x:";
  for (const char c : datagram) {
    const auto byte = static_cast<unsigned char>(c);
    word += kDigits[byte >> 4];
    word += kDigits[byte & 15];
  }
  return word;
}

std::string DatagramFlood::FromWord(const std::string& word) {
  if (word.rfind("x:", 0) != 0) return std::string(std::strtoul(word.c_str(), nullptr, 10), 'x');
  std::string datagram;
  for (std::size_t at = 2; at + 1 < word.size(); at += 2) {
    datagram += static_cast<char>(std::stoi(word.substr(at, 2), nullptr, 16));
  }
  return datagram;
}

DatagramFlood::DatagramFlood(std::uint16_t port, Paced paced) : DatagramFlood(std::string()) {
  datagrams_ = std::move(paced.datagrams);
  if (datagrams_.empty()) datagrams_.emplace_back(10, 'x');
#if defined(_WIN32) && defined(TELVARO_NATIVE_FLOOD)
  // Wine's start starts a Unix program given its path on drive Z:; nothing here can tell
  // when that ends, so the flood says so with a datagram to this socket.
  std::string path = std::string("Z:") + TELVARO_NATIVE_FLOOD;
  std::replace(path.begin(), path.end(), '/', '\\');
  std::wstring command = L"start.exe \"" + Wide(path) + L"\" " + std::to_wstring(port) + L" " +
                         std::to_wstring(paced.perSecond) + L" " +
                         std::to_wstring(paced.span.count()) + L" " +
                         std::to_wstring(SystemSockets().LocalPort(socket_));
  for (const std::string& datagram : datagrams_) command += L" " + Wide(Word(datagram));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &started)) {
    ::CloseHandle(started.hThread);
    process_ = reinterpret_cast<std::intptr_t>(started.hProcess);
  } else {
    done_ = true;
  }
#else
  thread_ = std::thread([this, port, paced] {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const std::int64_t total = std::int64_t{paced.perSecond} * paced.span.count() / 1000;
    // What is due by now is sent now: a late wake-up is made up, the rate never exceeded.
    for (std::int64_t sent = 0; sent < total && socket_ != SocketLayer::kNoSocket;) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      const std::int64_t due = std::min(total, paced.perSecond * elapsed / 1'000'000);
      for (; sent < due; ++sent) {
        const std::string& datagram =
            datagrams_[static_cast<std::size_t>(sent) % datagrams_.size()];
        SystemSockets().SendTo(socket_, {kLoopback, port},
                               reinterpret_cast<const std::uint8_t*>(datagram.data()),
                               datagram.size());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done_ = true;
  });
#endif
}

bool DatagramFlood::Done() const {
#if defined(_WIN32) && defined(TELVARO_NATIVE_FLOOD)
  if (process_ != 0) return SystemSockets().WaitReadable(socket_, std::chrono::milliseconds(0));
#endif
  return done_;
}

DatagramFlood::~DatagramFlood() {
  if (thread_.joinable()) thread_.join();
#if defined(_WIN32) && defined(TELVARO_NATIVE_FLOOD)
  if (process_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(process_));
#endif
  if (socket_ != SocketLayer::kNoSocket) SystemSockets().Close(socket_);
}

}  // namespace telvaro::testing_support
