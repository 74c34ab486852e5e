#pragma once

// The only network calls of the program: one IPv4 datagram socket, host-name lookups, and
// on Windows the readiness messages. One side per system (SocketLayerPosix.cpp,
// SocketLayerWin32.cpp), CMake picks one; the steps that are the same on both are in
// SocketLayer.cpp. The methods are virtual so that tests can put faults in.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Interfaces.h"

namespace telvaro {

class SocketLayer {
 public:
  // A descriptor or a Winsock SOCKET.
  using Socket = std::intptr_t;
  static constexpr Socket kNoSocket = -1;

  enum class Received {
    kDatagram,  // `length` bytes were read
    kTooLong,   // a datagram longer than the buffer; it is gone, none of it kept
    kFailed,    // the read failed; whatever it was is gone
    kEmpty,     // nothing is waiting
  };

  virtual ~SocketLayer() = default;

  // A non-blocking IPv4 datagram socket bound to 0.0.0.0 and `localPort` (0: any free
  // port), never broadcasting. kNoSocket with `error` set when that cannot be done.
  virtual Socket OpenUdp(std::uint16_t localPort, std::string& error);
  // The same on one local IPv4 address (host order), as a server binds.
  virtual Socket OpenUdpOn(std::uint32_t localAddress, std::uint16_t localPort, std::string& error);
  virtual std::uint16_t LocalPort(Socket socket);
  // One datagram; a failure to send is the caller's to ignore.
  virtual bool SendTo(Socket socket, Destination to, const std::uint8_t* data, std::size_t length);
  // One datagram, at most `capacity` bytes of it; never blocks.
  virtual Received ReceiveFrom(Socket socket, std::uint8_t* buffer, std::size_t capacity,
                               std::size_t& length, Destination& from);
  // Waits until a datagram is waiting or `timeout` has passed; false also when a signal
  // ended the wait early. For a server's loop: the program itself waits on its event loop.
  virtual bool WaitReadable(Socket socket, std::chrono::milliseconds timeout);
  // Windows: from now on, `message` is posted to the window `window` (an HWND) whenever a
  // datagram is waiting and none was told since the last read; a message of 0 ends that.
  // False with `error` set when the system refused; false on systems without such
  // messages, where a front end watches the descriptor itself.
  virtual bool NotifyReadable(Socket socket, std::uintptr_t window, unsigned message,
                              std::string& error);
  virtual void Close(Socket socket);
  // The host's first IPv4 address (host order), or nothing when the lookup fails.
  virtual std::optional<std::uint32_t> Resolve(const std::string& host);

 private:
  // The system's side of the steps above.
  // A non-blocking IPv4 datagram socket, or kNoSocket with `error` set.
  static Socket NewUdpSocket(std::string& error);
  // Binds it to `local`, broadcasting off; false with `error` set.
  static bool BindNeverBroadcasting(Socket socket, Destination local, std::string& error);
  // Every IPv4 address (host order) of a lookup, in the system's order; none when it failed.
  static std::vector<std::uint32_t> LookUpIPv4(const std::string& host);
};

// The layer that reaches the system's sockets.
SocketLayer& SystemSockets();

}  // namespace telvaro
