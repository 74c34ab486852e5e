#pragma once

// The MC protocol's requests and replies as bytes, for every frame (3E, 4E, 1E), code (binary,
// ASCII) and read command (0401 in word and bit units, 0403, 0406), both sides: what a client
// sends and checks, and what a module makes of a request and answers. No I/O.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "McAddress.h"
#include "McEndCodes.h"
#include "McTypes.h"

namespace telvaro::mc {

using Bytes = std::vector<std::uint8_t>;

// Whom a request is for and how it travels. The route is the module's own station by
// default; on 1E only the PC number travels.
struct Link {
  Series series = Series::kQ;
  Frame frame = Frame::k3E;
  Code code = Code::kBinary;
  std::uint8_t network = 0x00;
  std::uint8_t pc = 0xFF;
  std::uint16_t io = 0x03FF;
  std::uint8_t station = 0x00;
  std::uint16_t timer = 0x0010;  // in 250 ms units
};

enum class Command {
  kBatchWords,  // 0401, word units (1E: 01)
  kBatchBits,   // 0401, bit units (1E: 00)
  kRandom,      // 0403, words and double words
  kBlocks,      // 0406, blocks of words and blocks of bit devices read as words
};

struct Block {
  Address head;
  std::uint16_t points = 0;
};

struct Read {
  Command command = Command::kBatchWords;
  std::vector<Block> blocks;         // batch reads: one; kBlocks: word blocks, then bit blocks
  std::size_t wordBlocks = 0;        // kBlocks: how many of `blocks` come first as word blocks
  std::vector<Address> words;        // kRandom
  std::vector<Address> doubleWords;  // kRandom
};

Read BatchWords(Address head, std::uint16_t points);
Read BatchBits(Address head, std::uint16_t points);
Read RandomRead(std::vector<Address> words, std::vector<Address> doubleWords);
Read BlockRead(std::vector<Block> wordBlocks, std::vector<Block> bitBlocks);

// The command and subcommand that a read is sent with on the link's family (1E: subheader).
std::uint16_t CommandCode(const Link& link, Command command);
std::uint16_t SubcommandCode(Series series, Command command);

// How many 16-bit values the reply carries: words as read; one value (0 or 1) per point in
// bit units; a double word as its low word, then its high word.
std::size_t ValueCount(const Read& read);

// Why a request is not sent; `limit` names the bound where there is one.
enum class Refusal {
  kNone,
  kFrameNotSpoken,     // the family does not answer the frame
  kCommandNotInFrame,  // 0403 and 0406 do not exist in 1E
  kNoDevice,           // a point without a device, or a device of another family
  kNoPoints,           // zero points or an empty list
  kTooManyPoints,      // limit: the most points (words on a word read) the command takes
  kTooManyBlocks,      // limit: the most blocks
  kPastRange,          // the read runs past the device's last number
  kNotBitDevice,       // bit units or a bit block asked of a word device
  kNotWordDevice,      // a word block of a bit device
  kHeadNotOnSixteen,   // 1E: bit devices read in words start at a multiple of 16
  kOddCounterPoints,   // 1E: the 32-bit counters CN200 on are read in pairs of words
};

struct Built {
  Bytes bytes;
  Refusal refusal = Refusal::kNone;
  std::uint32_t limit = 0;
  bool Good() const { return refusal == Refusal::kNone; }
};

// The limit of one request of `command` on the link, in points (0401 on a bit device in word
// units and 0406: words). The module's manual gives each; see the guide's family table.
std::uint32_t PointLimit(const Link& link, Command command, bool bitDevice);
std::uint32_t BlockLimit(const Link& link);

// The request, or why it is refused. `serial` travels in 4E frames only.
Built BuildRequest(const Link& link, const Read& read, std::uint16_t serial = 0);

enum class ReplyKind {
  kGood,       // values hold ValueCount(read) values
  kEndCode,    // endCode (and on 1E's 5B, abnormal) set
  kStray,      // a whole reply, but another request's: another serial or another route
  kMalformed,  // not a reply to this request at all; `malformed` says how
};

enum class Malformed {
  kNone,
  kTooShort,   // shorter than the frame's header and end code
  kSubheader,  // not the frame's reply subheader, or (1E) another command's
  kLength,     // the stated length is not the frame's
  kNotHex,     // ASCII: a character that is not a hex digit
  kDataSize,   // the data is not what the request asked for
};

struct Reply {
  ReplyKind kind = ReplyKind::kMalformed;
  Malformed malformed = Malformed::kNone;
  std::uint16_t endCode = 0;
  std::uint8_t abnormal = 0;
  std::vector<std::uint16_t> values;
};

// Checks one whole frame (a datagram, or what the stream framer cut) against the request it
// should answer. Never throws.
Reply DecodeReply(const Link& link, const Read& read, std::span<const std::uint8_t> frame,
                  std::uint16_t serial = 0);

// A request as a module sees it.
struct Incoming {
  Frame frame = Frame::k3E;
  Code code = Code::kBinary;
  std::uint16_t serial = 0;
  std::array<std::uint8_t, 5> route{};  // network, PC, I/O (low, high), station; 1E: PC only
  std::uint16_t command = 0;            // 1E: the subheader
  std::uint16_t subcommand = 0;
  Read read;
  // Non-zero: the module answers with this code instead of data (1E: the completion code,
  // with `abnormal` after 5B).
  std::uint16_t endCode = 0;
  std::uint8_t abnormal = 0;
};

// What a module of the family, its port set to `code`, makes of one whole frame: nothing when
// a module stays silent (not a request of its frames at all, or a length that does not match),
// else the request with the end code it answers when it cannot serve it.
std::optional<Incoming> ParseRequest(Series series, Code code, std::span<const std::uint8_t> frame);

// The normal reply with `values` in the shape ValueCount gives, and the error reply.
Bytes BuildReply(const Incoming& request, std::span<const std::uint16_t> values);
Bytes BuildErrorReply(const Incoming& request, std::uint16_t endCode, std::uint8_t abnormal = 0);

}  // namespace telvaro::mc
