#include "McCodec.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "McWire.h"

namespace telvaro::mc {

namespace {

constexpr std::uint16_t kBatchReadCommand = 0x0401;
constexpr std::uint16_t kRandomReadCommand = 0x0403;
constexpr std::uint16_t kBlockReadCommand = 0x0406;
constexpr std::uint8_t k1EBits = 0x00;
constexpr std::uint8_t k1EWords = 0x01;
constexpr std::uint8_t k1EReplyFlag = 0x80;
constexpr std::uint32_t k1EPointsInByte = 256;   // sent as 00
constexpr std::uint32_t kFx3WideCounters = 200;  // CN200 on count in 32 bits
constexpr std::uint32_t kBitsPerWord = 16;

bool IsIqR(Series series) {
  return series == Series::kIqR;
}

bool Narrow(const Link& link) {
  return !WideDevices(link.series);
}

// Words that one point of a word read takes.
std::size_t WordsPerPoint(const Device& device) {
  return device.bit ? 1 : device.wordsPerPoint;
}

// ---- what a read is ----

std::uint64_t PointsSpanned(const Device& device, std::uint32_t points, bool wordUnits) {
  return device.bit && wordUnits ? std::uint64_t{points} * kBitsPerWord : points;
}

Refusal CheckPoint(Series series, const Address& a) {
  if (a.device == nullptr || DeviceByCode(series, a.device->code) != a.device) {
    return Refusal::kNoDevice;
  }
  return InRange(*a.device, a.number, 1) ? Refusal::kNone : Refusal::kPastRange;
}

struct Verdict {
  Refusal refusal = Refusal::kNone;
  std::uint32_t limit = 0;
};

Verdict CheckBlock(const Link& link, const Block& block, Command command) {
  const Refusal point = CheckPoint(link.series, block.head);
  if (point != Refusal::kNone) return {point};
  const Device& device = *block.head.device;
  if (block.points == 0) return {Refusal::kNoPoints};
  if (command == Command::kBatchBits && !device.bit) return {Refusal::kNotBitDevice};
  const std::uint32_t limit = PointLimit(link, command, device.bit);
  if (command != Command::kBlocks && block.points > limit) return {Refusal::kTooManyPoints, limit};
  const bool wordUnits = command != Command::kBatchBits;
  if (!InRange(device, block.head.number, PointsSpanned(device, block.points, wordUnits))) {
    return {Refusal::kPastRange};
  }
  if (link.frame == Frame::k1E && command == Command::kBatchWords) {
    if (device.bit && block.head.number % kBitsPerWord != 0) return {Refusal::kHeadNotOnSixteen};
    if (device.symbol == "CN" && block.head.number + block.points > kFx3WideCounters &&
        block.points % 2 != 0) {
      return {Refusal::kOddCounterPoints};
    }
  }
  return {};
}

Verdict CheckRead(const Link& link, const Read& read) {
  if (!Speaks(link.series, link.frame)) return {Refusal::kFrameNotSpoken};
  const bool batch = read.command == Command::kBatchWords || read.command == Command::kBatchBits;
  if (link.frame == Frame::k1E && !batch) return {Refusal::kCommandNotInFrame};
  if (batch) {
    if (read.blocks.size() != 1) return {Refusal::kNoPoints};
    return CheckBlock(link, read.blocks.front(), read.command);
  }
  if (read.command == Command::kRandom) {
    const std::size_t points = read.words.size() + read.doubleWords.size();
    if (points == 0) return {Refusal::kNoPoints};
    const std::uint32_t limit = PointLimit(link, Command::kRandom, false);
    if (points > limit) return {Refusal::kTooManyPoints, limit};
    for (const auto* list : {&read.words, &read.doubleWords}) {
      for (const Address& a : *list) {
        const Refusal r = CheckPoint(link.series, a);
        if (r != Refusal::kNone) return {r};
      }
    }
    return {};
  }
  if (read.blocks.empty() || read.wordBlocks > read.blocks.size()) return {Refusal::kNoPoints};
  const std::uint32_t blockLimit = BlockLimit(link);
  if (read.blocks.size() > blockLimit) return {Refusal::kTooManyBlocks, blockLimit};
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < read.blocks.size(); ++i) {
    const Block& block = read.blocks[i];
    const Verdict v = CheckBlock(link, block, Command::kBlocks);
    if (v.refusal != Refusal::kNone) return v;
    const bool wordBlock = i < read.wordBlocks;
    if (wordBlock && block.head.device->bit) return {Refusal::kNotWordDevice};
    if (!wordBlock && !block.head.device->bit) return {Refusal::kNotBitDevice};
    total += block.points;
  }
  const std::uint32_t limit = PointLimit(link, Command::kBlocks, false);
  if (total > limit) return {Refusal::kTooManyPoints, limit};
  return {};
}

// ---- the fields, written once for both codes ----

void PutDevice(Writer& w, bool wide, const Address& a) {
  const Device& d = *a.device;
  if (w.Ascii()) {
    w.Text(d.ascii);
    w.Number(a.number, d.base, wide ? 8 : 6);
  } else {
    w.Le(a.number, wide ? 4 : 3);
    w.Le(d.code, wide ? 2 : 1);
  }
}

// nullptr with `bad` set when the code is not the family's.
const Device* TakeDevice(Reader& r, Series series, bool wide, std::uint32_t& number) {
  const Device* device = nullptr;
  if (r.Ascii()) {
    const std::string_view code = r.Text(wide ? 4 : 2);
    for (const Device& d : DevicesOf(series)) {
      if (d.ascii == code) device = &d;
    }
    number = device != nullptr ? r.Number(device->base, wide ? 8 : 6) : 0;
    if (device == nullptr) r.Skip(wide ? 8 : 6);
  } else {
    number = r.Le(wide ? 4 : 3);
    device = DeviceByCode(series, static_cast<std::uint16_t>(r.Le(wide ? 2 : 1)));
  }
  return device;
}

void PutBody(Writer& w, const Link& link, const Read& read) {
  const bool wide = !Narrow(link);
  switch (read.command) {
    case Command::kBatchWords:
    case Command::kBatchBits:
      PutDevice(w, wide, read.blocks.front().head);
      w.Word(read.blocks.front().points);
      return;
    case Command::kRandom:
      w.Byte(static_cast<std::uint8_t>(read.words.size()));
      w.Byte(static_cast<std::uint8_t>(read.doubleWords.size()));
      for (const Address& a : read.words) PutDevice(w, wide, a);
      for (const Address& a : read.doubleWords) PutDevice(w, wide, a);
      return;
    case Command::kBlocks:
      w.Byte(static_cast<std::uint8_t>(read.wordBlocks));
      w.Byte(static_cast<std::uint8_t>(read.blocks.size() - read.wordBlocks));
      for (const Block& b : read.blocks) {
        PutDevice(w, wide, b.head);
        w.Word(b.points);
      }
      return;
  }
}

// The subheader and what follows it up to the length field (3E, 4E).
void PutHead(Writer& w, bool request, Frame frame, std::uint16_t serial,
             const std::array<std::uint8_t, 5>& route) {
  w.Byte(static_cast<std::uint8_t>((request ? 0x50 : 0xD0) | (frame == Frame::k4E ? 0x04 : 0)));
  w.Byte(0x00);
  if (frame == Frame::k4E) {
    w.Word(serial);
    w.Word(0x0000);
  }
  w.Byte(route[0]);
  w.Byte(route[1]);
  w.Word(static_cast<std::uint16_t>(route[2] | route[3] << 8));
  w.Byte(route[4]);
}

// Network, PC, I/O (2 bytes, kept low byte first) and station, as PutHead writes them.
std::array<std::uint8_t, 5> TakeRoute(Reader& r) {
  std::array<std::uint8_t, 5> route{};
  route[0] = static_cast<std::uint8_t>(r.Le(1));
  route[1] = static_cast<std::uint8_t>(r.Le(1));
  const std::uint32_t io = r.Le(2);
  route[2] = static_cast<std::uint8_t>(io & 0xFF);
  route[3] = static_cast<std::uint8_t>(io >> 8);
  route[4] = static_cast<std::uint8_t>(r.Le(1));
  return route;
}

std::array<std::uint8_t, 5> RouteOf(const Link& link) {
  return {link.network, link.pc, static_cast<std::uint8_t>(link.io & 0xFF),
          static_cast<std::uint8_t>(link.io >> 8), link.station};
}

// Everything after the length field is counted by it.
void PutCounted(Writer& w, const Writer& counted) {
  w.Word(static_cast<std::uint16_t>(counted.Size()));
  w.Append(counted);
}

// ---- the data of a good reply, in both directions ----

void PutData(Writer& w, const Read& read, std::span<const std::uint16_t> values) {
  if (read.command == Command::kBatchBits) {
    if (w.Ascii()) {
      for (const std::uint16_t v : values) w.Text(v != 0 ? "1" : "0");
      return;
    }
    for (std::size_t i = 0; i < values.size(); i += 2) {
      const int high = values[i] != 0 ? 0x10 : 0;
      const int low = i + 1 < values.size() && values[i + 1] != 0 ? 0x01 : 0;
      w.Raw(static_cast<std::uint8_t>(high | low));
    }
    return;
  }
  std::size_t i = 0;
  const std::size_t singles = read.command == Command::kRandom ? read.words.size() : values.size();
  for (; i < singles && i < values.size(); ++i) w.Word(values[i]);
  for (; i + 1 < values.size(); i += 2) w.Le(values[i] | std::uint32_t{values[i + 1]} << 16, 4);
}

bool TakeData(Reader& r, const Read& read, std::vector<std::uint16_t>& values) {
  const std::size_t count = ValueCount(read);
  values.clear();
  values.reserve(count);
  if (read.command == Command::kBatchBits) {
    if (r.Ascii()) {
      for (std::size_t i = 0; i < count; ++i) {
        const std::string_view c = r.Text(1);
        if (c != "0" && c != "1") return false;
        values.push_back(c == "1" ? 1 : 0);
      }
    } else {
      for (std::size_t i = 0; i < count; i += 2) {
        const std::uint32_t byte = r.Le(1);
        values.push_back((byte >> 4) & 1);
        if (i + 1 < count) values.push_back(byte & 1);
        // Each nibble is 0 or 1, and the one after an odd last point is 0.
        if ((byte & 0xEE) != 0 || (i + 1 >= count && (byte & 0x0F) != 0)) return false;
      }
    }
    return r.Ok() && r.AtEnd();
  }
  const std::size_t singles = read.command == Command::kRandom ? read.words.size() : count;
  for (std::size_t i = 0; i < singles; ++i) values.push_back(static_cast<std::uint16_t>(r.Le(2)));
  while (values.size() < count) {
    const std::uint32_t dword = r.Le(4);
    values.push_back(static_cast<std::uint16_t>(dword & 0xFFFF));
    values.push_back(static_cast<std::uint16_t>(dword >> 16));
  }
  return r.Ok() && r.AtEnd();
}

// ---- 1E ----

Built Build1E(const Link& link, const Read& read) {
  Writer w(link.code);
  const Block& block = read.blocks.front();
  w.Byte(read.command == Command::kBatchBits ? k1EBits : k1EWords);
  w.Byte(link.pc);
  w.Word(link.timer);
  if (w.Ascii()) {
    w.Text(block.head.device->ascii);
    w.Number(block.head.number, Base::kHexadecimal, 8);
  } else {
    w.Le(block.head.number, 4);
    w.Le(block.head.device->code, 2);
  }
  w.Byte(static_cast<std::uint8_t>(block.points % k1EPointsInByte));
  w.Byte(0x00);
  return {w.Take()};
}

// The values a good completion carries, or what is wrong with them.
Reply TakeGood(Reader& r, const Read& read, Reply reply) {
  if (!TakeData(r, read, reply.values)) {
    reply.values.clear();
    reply.malformed = r.NotHex() ? Malformed::kNotHex : Malformed::kDataSize;
    return reply;
  }
  reply.kind = ReplyKind::kGood;
  return reply;
}

Reply Decode1E(const Link& link, const Read& read, std::span<const std::uint8_t> frame) {
  Reply reply;
  Reader r(link.code, frame);
  const std::uint8_t expected = (read.command == Command::kBatchBits ? k1EBits : k1EWords);
  const std::uint32_t subheader = r.Le(1);
  const std::uint32_t completion = r.Le(1);
  if (!r.Ok()) {
    reply.malformed = r.NotHex() ? Malformed::kNotHex : Malformed::kTooShort;
    return reply;
  }
  if (subheader != (expected | k1EReplyFlag)) {
    reply.malformed = Malformed::kSubheader;
    return reply;
  }
  if (completion != 0) {
    if (completion == completion::kPlcCannotProcess) {
      reply.abnormal = static_cast<std::uint8_t>(r.Le(1));
      r.Le(1);
    }
    if (!r.Ok() || !r.AtEnd()) {
      reply.malformed = r.NotHex() ? Malformed::kNotHex : Malformed::kLength;
      return reply;
    }
    reply.kind = ReplyKind::kEndCode;
    reply.endCode = static_cast<std::uint16_t>(completion);
    return reply;
  }
  return TakeGood(r, read, std::move(reply));
}

std::optional<Incoming> Parse1E(Series series, Code code, std::span<const std::uint8_t> frame) {
  Reader r(code, frame);
  Incoming in;
  in.frame = Frame::k1E;
  in.code = code;
  in.command = static_cast<std::uint16_t>(r.Le(1));
  if (!r.Ok()) return std::nullopt;
  auto refuse = [&](std::uint8_t completionCode, std::uint8_t abnormal = 0) {
    in.endCode = completionCode;
    in.abnormal = abnormal;
    return in;
  };
  if (in.command != k1EBits && in.command != k1EWords) {
    return refuse(completion::kSubheaderUnknown);
  }
  in.route[1] = static_cast<std::uint8_t>(r.Le(1));
  r.Le(2);  // the monitoring timer
  std::uint32_t number = 0;
  const Device* device = nullptr;
  if (r.Ascii()) {
    // The code's four characters are the hex of its two letters, in either case.
    device = DeviceByCode(series, static_cast<std::uint16_t>(r.Le(2)));
    number = r.Le(4);
  } else {
    number = r.Le(4);
    device = DeviceByCode(series, static_cast<std::uint16_t>(r.Le(2)));
  }
  std::uint32_t points = r.Le(1);
  r.Le(1);  // fixed 00
  if (r.NotHex()) return refuse(completion::kAsciiNotHex);
  if (!r.Ok() || !r.AtEnd()) return refuse(completion::kPointsOrLength);
  if (in.route[1] != 0xFF) {
    return refuse(completion::kPlcCannotProcess, completion::kAbnormalPcNumber);
  }
  if (device == nullptr) return refuse(completion::kDeviceDesignation);
  if (points == 0) points = k1EPointsInByte;
  const bool bits = in.command == k1EBits;
  in.read = bits ? BatchBits({device, number}, static_cast<std::uint16_t>(points))
                 : BatchWords({device, number}, static_cast<std::uint16_t>(points));
  const Link link{series, Frame::k1E, code};
  if (bits && !device->bit) return refuse(completion::kHeadOrUnits);
  if (!InRange(*device, number, 1)) return refuse(completion::kHeadOrUnits);
  const Verdict v = CheckBlock(link, in.read.blocks.front(), in.read.command);
  switch (v.refusal) {
    case Refusal::kNone:
      return in;
    case Refusal::kHeadNotOnSixteen:
      return refuse(completion::kHeadOrUnits);
    default:
      return refuse(completion::kPointsOrLength);
  }
}

// ---- 3E and 4E, the module's side ----

std::uint16_t RefusalEndCode(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      return 0;
    case Refusal::kNoDevice:
      return end_code::kDeviceCannotRead;
    case Refusal::kNoPoints:
    case Refusal::kTooManyPoints:
    case Refusal::kTooManyBlocks:
      return end_code::kPointsOutOfRange;
    case Refusal::kPastRange:
      return end_code::kBeyondLastDevice;
    case Refusal::kNotBitDevice:
    case Refusal::kNotWordDevice:
      return end_code::kRequestContent;
    default:
      return end_code::kCommandUnknown;
  }
}

// The read a 3E/4E body asks for; `endCode` set when it is not one the module serves.
Read TakeBody(Reader& r, Series series, Command command, bool wide, std::uint16_t& endCode) {
  Read read;
  read.command = command;
  std::uint32_t number = 0;
  switch (command) {
    case Command::kBatchWords:
    case Command::kBatchBits: {
      const Device* d = TakeDevice(r, series, wide, number);
      const auto points = static_cast<std::uint16_t>(r.Le(2));
      read.blocks.push_back({{d, number}, points});
      if (d == nullptr) endCode = end_code::kDeviceCannotRead;
      break;
    }
    case Command::kRandom: {
      const std::uint32_t words = r.Le(1);
      const std::uint32_t doubles = r.Le(1);
      for (std::uint32_t i = 0; i < words + doubles && r.Ok(); ++i) {
        const Device* d = TakeDevice(r, series, wide, number);
        (i < words ? read.words : read.doubleWords).push_back({d, number});
        if (d == nullptr) endCode = end_code::kDeviceCannotRead;
      }
      break;
    }
    case Command::kBlocks: {
      read.wordBlocks = r.Le(1);
      const std::uint32_t bitBlocks = r.Le(1);
      for (std::uint32_t i = 0; i < read.wordBlocks + bitBlocks && r.Ok(); ++i) {
        const Device* d = TakeDevice(r, series, wide, number);
        const auto points = static_cast<std::uint16_t>(r.Le(2));
        read.blocks.push_back({{d, number}, points});
        if (d == nullptr) endCode = end_code::kDeviceCannotRead;
      }
      break;
    }
  }
  return read;
}

std::optional<Command> CommandOf(Series series, std::uint16_t command, std::uint16_t subcommand) {
  for (const Command c :
       {Command::kBatchWords, Command::kBatchBits, Command::kRandom, Command::kBlocks}) {
    const Link link{series, Frame::k3E, Code::kBinary};
    if (CommandCode(link, c) == command && SubcommandCode(series, c) == subcommand) return c;
  }
  return std::nullopt;
}

}  // namespace

Read BatchWords(Address head, std::uint16_t points) {
  Read read;
  read.command = Command::kBatchWords;
  read.blocks.push_back({head, points});
  return read;
}

Read BatchBits(Address head, std::uint16_t points) {
  Read read;
  read.command = Command::kBatchBits;
  read.blocks.push_back({head, points});
  return read;
}

Read RandomRead(std::vector<Address> words, std::vector<Address> doubleWords) {
  Read read;
  read.command = Command::kRandom;
  read.words = std::move(words);
  read.doubleWords = std::move(doubleWords);
  return read;
}

Read BlockRead(std::vector<Block> wordBlocks, std::vector<Block> bitBlocks) {
  Read read;
  read.command = Command::kBlocks;
  read.wordBlocks = wordBlocks.size();
  read.blocks = std::move(wordBlocks);
  read.blocks.insert(read.blocks.end(), bitBlocks.begin(), bitBlocks.end());
  return read;
}

std::uint16_t CommandCode(const Link& link, Command command) {
  if (link.frame == Frame::k1E) return command == Command::kBatchBits ? k1EBits : k1EWords;
  switch (command) {
    case Command::kBatchWords:
    case Command::kBatchBits:
      return kBatchReadCommand;
    case Command::kRandom:
      return kRandomReadCommand;
    case Command::kBlocks:
      return kBlockReadCommand;
  }
  return 0;
}

std::uint16_t SubcommandCode(Series series, Command command) {
  const std::uint16_t wide = IsIqR(series) ? 0x0002 : 0x0000;
  return static_cast<std::uint16_t>(wide | (command == Command::kBatchBits ? 0x0001 : 0x0000));
}

std::size_t ValueCount(const Read& read) {
  switch (read.command) {
    case Command::kBatchWords: {
      const Block& b = read.blocks.front();
      return b.head.device == nullptr ? b.points : b.points * WordsPerPoint(*b.head.device);
    }
    case Command::kBatchBits:
      return read.blocks.front().points;
    case Command::kRandom:
      return read.words.size() + 2 * read.doubleWords.size();
    case Command::kBlocks: {
      std::size_t words = 0;
      for (const Block& b : read.blocks) {
        words += b.head.device == nullptr ? b.points : b.points * WordsPerPoint(*b.head.device);
      }
      return words;
    }
  }
  return 0;
}

std::uint32_t PointLimit(const Link& link, Command command, bool bitDevice) {
  const bool ascii = link.code == Code::kAscii;
  switch (link.series) {
    case Series::kFx3:
      // 1E on FX3 Ethernet modules: 256 points in bit units; 64 words of a word device or
      // 32 words of a bit device in word units.
      if (command == Command::kBatchBits) return 256;
      return bitDevice ? 32 : 64;
    case Series::kIqF:
      // iQ-F halves every count in ASCII.
      if (command == Command::kBatchBits) return ascii ? 1792 : 3584;
      if (command == Command::kRandom) return 96;
      return ascii ? 480 : 960;
    case Series::kQ:
    case Series::kL:
    case Series::kIqR:
      if (command == Command::kBatchBits) return ascii ? 3584 : 7168;
      if (command == Command::kRandom) return IsIqR(link.series) ? 96 : 192;
      return 960;
  }
  return 0;
}

std::uint32_t BlockLimit(const Link& link) {
  return link.series == Series::kFx3 ? 0 : 120;
}

Built BuildRequest(const Link& link, const Read& read, std::uint16_t serial) {
  const Verdict verdict = CheckRead(link, read);
  if (verdict.refusal != Refusal::kNone) return {{}, verdict.refusal, verdict.limit};
  if (link.frame == Frame::k1E) return Build1E(link, read);
  Writer counted(link.code);
  counted.Word(link.timer);
  counted.Word(CommandCode(link, read.command));
  counted.Word(SubcommandCode(link.series, read.command));
  PutBody(counted, link, read);
  Writer w(link.code);
  PutHead(w, true, link.frame, serial, RouteOf(link));
  PutCounted(w, counted);
  return {w.Take()};
}

Reply DecodeReply(const Link& link, const Read& read, std::span<const std::uint8_t> frame,
                  std::uint16_t serial) {
  if (link.frame == Frame::k1E) return Decode1E(link, read, frame);
  Reply reply;
  Reader r(link.code, frame);
  const bool fourE = link.frame == Frame::k4E;
  const std::uint32_t subheadHigh = r.Le(1);
  const std::uint32_t subheader = subheadHigh << 8 | r.Le(1);
  std::uint32_t echoed = 0;
  if (fourE) {
    echoed = r.Le(2);
    r.Le(2);
  }
  const std::array<std::uint8_t, 5> route = TakeRoute(r);
  const std::uint32_t length = r.Le(2);
  const std::size_t counted = r.Left();
  const auto endCode = static_cast<std::uint16_t>(r.Le(2));
  if (!r.Ok()) {
    reply.malformed = r.NotHex() ? Malformed::kNotHex : Malformed::kTooShort;
    return reply;
  }
  if (subheader != (fourE ? 0xD400u : 0xD000u)) {
    reply.malformed = Malformed::kSubheader;
    return reply;
  }
  if (length != counted) {
    reply.malformed = Malformed::kLength;
    return reply;
  }
  if ((fourE && echoed != serial) || route != RouteOf(link)) {
    reply.kind = ReplyKind::kStray;
    return reply;
  }
  if (endCode != 0) {
    reply.kind = ReplyKind::kEndCode;
    reply.endCode = endCode;
    return reply;
  }
  return TakeGood(r, read, std::move(reply));
}

std::optional<Incoming> ParseRequest(Series series, Code code,
                                     std::span<const std::uint8_t> frame) {
  if (series == Series::kFx3) return Parse1E(series, code, frame);
  Reader r(code, frame);
  Incoming in;
  in.code = code;
  const std::uint32_t subheadHigh = r.Le(1);
  const std::uint32_t subheader = subheadHigh << 8 | r.Le(1);
  if (subheader == 0x5400) {
    in.frame = Frame::k4E;
    in.serial = static_cast<std::uint16_t>(r.Le(2));
    r.Le(2);
  } else if (subheader != 0x5000) {
    return std::nullopt;
  }
  in.route = TakeRoute(r);
  const std::uint32_t length = r.Le(2);
  // Without a whole header and a length that matches, nothing can be answered.
  if (!r.Ok() || length != r.Left()) return std::nullopt;
  r.Le(2);  // the monitoring timer
  in.command = static_cast<std::uint16_t>(r.Le(2));
  in.subcommand = static_cast<std::uint16_t>(r.Le(2));
  if (r.NotHex()) {
    in.endCode = end_code::kAsciiNotHex;
    return in;
  }
  // Without a command and subcommand there is nothing an error reply could echo.
  if (!r.Ok()) return std::nullopt;
  const std::optional<Command> command = CommandOf(series, in.command, in.subcommand);
  if (!command) {
    in.endCode = end_code::kCommandUnknown;
    return in;
  }
  std::uint16_t endCode = 0;
  in.read = TakeBody(r, series, *command, WideDevices(series), endCode);
  if (r.NotHex()) {
    in.endCode = end_code::kAsciiNotHex;
  } else if (!r.Ok() || !r.AtEnd()) {
    in.endCode = end_code::kRequestLength;
  } else if (endCode != 0) {
    in.endCode = endCode;
  } else {
    const Link link{series, in.frame, code};
    in.endCode = RefusalEndCode(CheckRead(link, in.read).refusal);
  }
  return in;
}

Bytes BuildReply(const Incoming& request, std::span<const std::uint16_t> values) {
  Writer w(request.code);
  if (request.frame == Frame::k1E) {
    w.Byte(static_cast<std::uint8_t>(request.command | k1EReplyFlag));
    w.Byte(0x00);
    PutData(w, request.read, values);
    return w.Take();
  }
  Writer counted(request.code);
  counted.Word(0x0000);
  PutData(counted, request.read, values);
  PutHead(w, false, request.frame, request.serial, request.route);
  PutCounted(w, counted);
  return w.Take();
}

Bytes BuildErrorReply(const Incoming& request, std::uint16_t endCode, std::uint8_t abnormal) {
  Writer w(request.code);
  if (request.frame == Frame::k1E) {
    w.Byte(static_cast<std::uint8_t>(request.command | k1EReplyFlag));
    w.Byte(static_cast<std::uint8_t>(endCode));
    if (endCode == completion::kPlcCannotProcess) {
      w.Byte(abnormal);
      w.Byte(0x00);
    }
    return w.Take();
  }
  // The end code, then the request's route, command and subcommand.
  Writer counted(request.code);
  counted.Word(endCode);
  counted.Byte(request.route[0]);
  counted.Byte(request.route[1]);
  counted.Word(static_cast<std::uint16_t>(request.route[2] | request.route[3] << 8));
  counted.Byte(request.route[4]);
  counted.Word(request.command);
  counted.Word(request.subcommand);
  PutHead(w, false, request.frame, request.serial, request.route);
  PutCounted(w, counted);
  return w.Take();
}

}  // namespace telvaro::mc
