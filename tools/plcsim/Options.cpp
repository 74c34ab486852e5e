#include "Options.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "DeviceMemory.h"
#include "core/mc/McAddress.h"

namespace plcsim {

namespace {

constexpr std::uint32_t kMaxFewerWords = 960;
constexpr std::uint64_t kMaxDelayMs = 600'000;
constexpr double kMaxLifetimeSeconds = 1'000'000;
constexpr std::uint32_t kMaxPort = 65535;

std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t max) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint64_t> ParseHex(std::string_view text, std::uint64_t max) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

// Seconds above 0, fractions allowed, as milliseconds.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view value) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (value.empty() || ec != std::errc{} || end != value.data() + value.size() || !(seconds > 0) ||
      seconds > kMaxLifetimeSeconds) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

bool HasHexPrefix(std::string_view text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Decimal or 0x hex.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max) {
  return HasHexPrefix(text) ? ParseHex(text.substr(2), max) : ParseDecimal(text, max);
}

// One 16-bit word: 0x hex, or decimal from -32768 to 65535 (negatives as two's complement).
std::optional<std::uint16_t> ParseWord(std::string_view text) {
  if (!text.empty() && text[0] == '-') {
    auto magnitude = ParseDecimal(text.substr(1), 32768);
    if (!magnitude) return std::nullopt;
    return static_cast<std::uint16_t>(65536 - *magnitude);
  }
  auto value = ParseNumber(text, 0xFFFF);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// Four decimal numbers 0..255 without leading zeros, as inet_pton reads them; the text ends
// at a NUL, as a C string would.
std::optional<std::uint32_t> ParseDotted(const std::string& text) {
  std::uint32_t address = 0;
  unsigned part = 0;
  int parts = 0;
  bool digits = false;
  for (const char c : text) {
    if (c == '\0') break;
    if (c >= '0' && c <= '9') {
      if (digits && part == 0) return std::nullopt;
      part = part * 10 + static_cast<unsigned>(c - '0');
      if (part > 255) return std::nullopt;
      if (!digits && ++parts > 4) return std::nullopt;
      digits = true;
    } else if (c == '.' && digits && parts < 4) {
      address = address << 8 | part;
      part = 0;
      digits = false;
    } else {
      return std::nullopt;
    }
  }
  if (parts < 4 || !digits) return std::nullopt;
  return address << 8 | part;
}

std::optional<std::uint32_t> ParseLoopbackAddress(std::string_view text, std::string& error) {
  // Resolved here so that no lookup ever leaves the machine.
  std::string dotted = text == "localhost" ? "127.0.0.1" : std::string(text);
  const std::optional<std::uint32_t> address = ParseDotted(dotted);
  if (!address) {
    error = "--bind needs a dotted IPv4 address, not \"" + std::string(text) + "\"";
    return std::nullopt;
  }
  const std::uint32_t host = *address;
  if ((host >> 24) != 127) {
    error = "refusing to bind " + dotted + ": only loopback addresses (127.0.0.0/8) are allowed";
    return std::nullopt;
  }
  return host;
}

// ADDRESS = VALUE[,VALUE...], the address in the family's notation (D100, X1F0, X17 in octal
// on iQ-F and FX3), or a symbol and 0x with the number as the request carries it (X0x20).
std::optional<MemoryPreset> ParsePreset(telvaro::mc::Series series, std::string_view text,
                                        std::string& error) {
  error = "bad --set \"" + std::string(text) + "\": ";
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    error += "expected DEVICE=VALUE[,VALUE...]";
    return std::nullopt;
  }
  const std::string_view device = text.substr(0, eq);
  MemoryPreset preset{nullptr, 0, {}};
  if (const std::size_t hex = device.find("0x"); hex != std::string_view::npos && hex > 0) {
    preset.area = telvaro::mc::DeviceBySymbol(series, device.substr(0, hex));
    const auto head = ParseHex(device.substr(hex + 2), 0xFFFFFFFF);
    if (preset.area == nullptr || !head) {
      error += preset.area == nullptr
                   ? "unknown device \"" + std::string(device.substr(0, hex)) + "\""
                   : std::string("bad device number");
      return std::nullopt;
    }
    preset.head = static_cast<std::uint32_t>(*head);
  } else {
    const telvaro::mc::ParsedAddress parsed = telvaro::mc::ParseAddress(series, device);
    if (parsed.fault == telvaro::mc::AddressFault::kUnknownDevice) {
      error += "unknown device \"" + std::string(device) + "\" on " +
               std::string(telvaro::mc::SeriesName(series));
      return std::nullopt;
    }
    if (parsed.fault == telvaro::mc::AddressFault::kBadNumber) {
      error += "bad device number";
      return std::nullopt;
    }
    preset.area = parsed.address.device;
    preset.head = parsed.address.number;
  }
  std::string_view values = text.substr(eq + 1);
  while (true) {
    const std::size_t comma = values.find(',');
    auto word = ParseWord(values.substr(0, comma));
    if (!word) {
      error += "bad value \"" + std::string(values.substr(0, comma)) + "\"";
      return std::nullopt;
    }
    preset.words.push_back(*word);
    if (comma == std::string_view::npos) break;
    values.remove_prefix(comma + 1);
  }
  if (!DeviceMemory::Fits(*preset.area, preset.head, preset.words.size())) {
    error +=
        "beyond the device's " + std::to_string(telvaro::mc::PointsKept(*preset.area)) + " points";
    return std::nullopt;
  }
  error.clear();
  return preset;
}

// Applies one option that takes a value; false with `error` set when the value is bad.
bool ApplyValue(Options& o, std::string_view name, std::string_view value, std::string& error) {
  auto bad = [&] {
    error = "bad value for --" + std::string(name) + ": \"" + std::string(value) + "\"";
    return false;
  };
  if (name == "bind") {
    auto address = ParseLoopbackAddress(value, error);
    if (!address) return false;
    o.bindAddress = *address;
  } else if (name == "port") {
    auto port = ParseDecimal(value, 65535);
    if (!port) return bad();
    o.port = static_cast<std::uint16_t>(*port);
  } else if (name == "modules") {
    auto count = ParseDecimal(value, kMaxPort);
    if (!count || *count == 0) {
      error = "bad value for --modules: \"" + std::string(value) + "\" (a count from 1 to " +
              std::to_string(kMaxPort) + ")";
      return false;
    }
    o.modules = static_cast<std::uint32_t>(*count);
  } else if (name == "set") {
    // Read once the family is known: --series may come after.
    o.presetTexts.emplace_back(value);
  } else if (name == "series") {
    auto series = telvaro::mc::SeriesNamed(value);
    if (!series) {
      error = "bad value for --series: \"" + std::string(value) + "\" (Q, L, iQ-R, iQ-F or FX3)";
      return false;
    }
    o.series = *series;
  } else if (name == "close-after") {
    auto k = ParseDecimal(value, UINT32_MAX);
    if (!k || *k == 0) return bad();
    o.closeAfter = static_cast<std::uint32_t>(*k);
  } else if (name == "refuse-for") {
    auto time = ParseSeconds(value);
    if (!time) return bad();
    o.refuseFor = *time;
  } else if (name == "drop-every") {
    auto k = ParseDecimal(value, UINT32_MAX);
    if (!k || *k == 0) return bad();
    o.dropEvery = static_cast<std::uint32_t>(*k);
  } else if (name == "delay-ms") {
    auto ms = ParseDecimal(value, kMaxDelayMs);
    if (!ms) return bad();
    o.delay = std::chrono::milliseconds(*ms);
  } else if (name == "end-code") {
    auto code = ParseHex(HasHexPrefix(value) ? value.substr(2) : value, 0xFFFF);
    if (!code) return bad();
    o.endCode = static_cast<std::uint16_t>(*code);
  } else if (name == "fewer-words") {
    auto k = ParseDecimal(value, kMaxFewerWords);
    if (!k) return bad();
    o.fewerWords = static_cast<std::uint32_t>(*k);
  } else if (name == "lifetime") {
    auto time = ParseSeconds(value);
    if (!time) return bad();
    o.lifetime = *time;
  }
  return true;
}

void ApplyFlag(Options& o, std::string_view name) {
  if (name == "duplicate") o.duplicate = true;
  if (name == "other-port") o.otherPort = true;
  if (name == "oversize") o.oversize = true;
  if (name == "verbose") o.verbose = true;
  if (name == "tcp") o.tcp = true;
  if (name == "ascii") o.ascii = true;
  if (name == "help") o.help = true;
}

struct OptionShape {
  std::string_view name;
  bool takesValue;
};

constexpr OptionShape kOptionShapes[] = {
    {"bind", true},       {"port", true},        {"modules", true},     {"set", true},
    {"drop-every", true}, {"delay-ms", true},    {"end-code", true},    {"fewer-words", true},
    {"lifetime", true},   {"duplicate", false},  {"other-port", false}, {"oversize", false},
    {"verbose", false},   {"help", false},       {"series", true},      {"tcp", false},
    {"ascii", false},     {"close-after", true}, {"refuse-for", true},
};

const OptionShape* FindShape(std::string_view name) {
  for (const OptionShape& shape : kOptionShapes) {
    if (shape.name == name) return &shape;
  }
  return nullptr;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "-h") arg = "--help";
    if (arg.substr(0, 2) != "--") return {std::nullopt, "unexpected argument \"" + args[i] + "\""};
    std::string_view name = arg.substr(2);
    std::optional<std::string_view> value;
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionShape* shape = FindShape(name);
    const std::string dashed = "--" + std::string(name);
    if (shape == nullptr) return {std::nullopt, "unknown option " + dashed};
    if (!shape->takesValue) {
      if (value) return {std::nullopt, dashed + " takes no value"};
      ApplyFlag(o, name);
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return {std::nullopt, dashed + " needs a value"};
      value = args[++i];
    }
    std::string error;
    if (!ApplyValue(o, name, *value, error)) return {std::nullopt, error};
  }
  for (const std::string& text : o.presetTexts) {
    std::string error;
    auto preset = ParsePreset(o.series, text, error);
    if (!preset) return {std::nullopt, error};
    o.presets.push_back(std::move(*preset));
  }
  if ((o.closeAfter != 0 || o.refuseFor.count() != 0) && !o.tcp) {
    return {std::nullopt, "--close-after and --refuse-for need --tcp"};
  }
  // Checked once all is read: --port and --modules may come in either order.
  if (o.port != 0 && o.port + std::uint64_t{o.modules} - 1 > kMaxPort) {
    return {std::nullopt, std::to_string(o.modules) + " modules from port " +
                              std::to_string(o.port) + " need ports up to " +
                              std::to_string(o.port + o.modules - 1) + ", beyond " +
                              std::to_string(kMaxPort)};
  }
  return {o, {}};
}

std::string FormatAddress(std::uint32_t hostOrder) {
  return std::to_string(hostOrder >> 24) + "." + std::to_string((hostOrder >> 16) & 0xFF) + "." +
         std::to_string((hostOrder >> 8) & 0xFF) + "." + std::to_string(hostOrder & 0xFF);
}

}  // namespace plcsim
