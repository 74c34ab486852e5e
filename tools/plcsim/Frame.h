#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plcsim {

using Bytes = std::vector<std::uint8_t>;

// Subheader, route, data length, monitoring timer, command and subcommand: anything shorter
// leaves nothing to answer, not even with an error.
inline constexpr std::size_t kRequestFixedLength = 15;
// The bytes that the data-length field counts start after it.
inline constexpr std::size_t kHeaderLength = 9;

// Network no., PC no., module I/O no. (2), station no.
using Route = std::array<std::uint8_t, 5>;

struct Request {
  Route route;
  std::uint16_t command;
  std::uint16_t subcommand;
  std::span<const std::uint8_t> body;  // what follows the subcommand
};

// nullopt for anything that is not a whole 3E binary request.
std::optional<Request> ParseRequest(std::span<const std::uint8_t> datagram);

Bytes NormalReply(const Request& request, std::span<const std::uint16_t> words);
Bytes ErrorReply(const Request& request, std::uint16_t endCode);

}  // namespace plcsim
