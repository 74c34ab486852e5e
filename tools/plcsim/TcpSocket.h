#pragma once

// The simulator's TCP side, one file per system (TcpSocketPosix.cpp, TcpSocketWin32.cpp):
// a listener bound at once but listening only when told, so that connections meanwhile are
// refused as by a module not yet up, and non-blocking connections.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/SocketLayer.h"

namespace plcsim::tcp {

using Socket = telvaro::SocketLayer::Socket;
inline constexpr Socket kNoSocket = telvaro::SocketLayer::kNoSocket;

// Bound to the loopback address and port (0: a free one), not yet listening; kNoSocket
// with `error` set when that cannot be done.
Socket Bind(std::uint32_t address, std::uint16_t port, std::string& error);
bool Listen(Socket listener, std::string& error);
std::uint16_t LocalPort(Socket socket);
// A waiting connection, non-blocking, with the peer's address; kNoSocket when none waits.
Socket Accept(Socket listener, telvaro::Destination& peer);

enum class Received { kData, kNothing, kClosed };
Received Receive(Socket socket, std::span<std::uint8_t> buffer, std::size_t& length);
// All of it, or false when the peer is gone or does not read.
bool Send(Socket socket, std::span<const std::uint8_t> bytes);
void Close(Socket socket);

}  // namespace plcsim::tcp
