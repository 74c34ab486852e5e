#include <cstdio>
#include <string>

#include "DeviceTable.h"
#include "Options.h"

namespace plcsim {

namespace {

constexpr const char* kUsageHead = R"USAGE(Usage: telvaro-plcsim [OPTION]...
Answers MC protocol 3E binary batch reads (command 0401, subcommand 0000) over UDP
as a MELSEC Q-series Ethernet module (QJ71E71-100) does. Loopback only.

Options (a value may follow as the next argument or after '='):
  --bind ADDR        address to bind, default 127.0.0.1; only 127.0.0.0/8 is accepted
                     ("localhost" means 127.0.0.1)
  --port N           UDP port, default 5000; 0 picks a free port
  --modules COUNT    answer as COUNT modules at once (1..65535, default 1), each with
                     its own memory and request count, on --port N and the ports
                     after it, N..N+COUNT-1 (each on a free port when N is 0);
                     every other option applies to each module
  --set DEV=V[,V...] write words into device memory before start; repeatable.
                     DEV is a device symbol and a head number, decimal or 0x hex
                     (the number as the request carries it, also for X, Y, B, W, SB,
                     SW, DX, DY), e.g. D100, X0x20, ZR65000. Each V is one 16-bit word,
                     decimal (-32768..65535) or 0x hex; on a bit device each V sets
                     16 points from its head, low bit first.
  --drop-every K     no reply to every K-th request, counting requests from 1
                     (requests K, 2K, 3K, ... get none)
  --delay-ms MS      send each reply MS ms late (0..600000); other requests are
                     still served meanwhile
  --end-code HEX     answer every request with an error reply carrying end code HEX
                     (e.g. C059 or 0xC059)
  --fewer-words K    normal replies carry K words fewer than asked (not below 0);
                     their data length matches the words carried
  --duplicate        send every reply twice
  --other-port       before each reply, send the same reply from a second socket
                     on another loopback port
  --oversize         before each reply, send one 3000-byte datagram from the main
                     socket (a reply header with matching length and zero data)
  --lifetime SECONDS exit by itself (status 0) after SECONDS (may be fractional)
  --verbose          one line per received datagram on stderr:
                       request ADDR:PORT HEX BYTES -> WHAT
                     WHAT is "0000 N words", an end code such as "C051",
                     "dropped" or "ignored"; bytes past 64 are shown as
                     "... (N bytes)"
  --help, -h         show this text and exit

When bound, prints one line per module on stdout, in port order:
  telvaro-plcsim listening on ADDR:PORT

Requests: datagrams that are not 3E binary requests (subheader other than 50 00,
shorter than 15 bytes, or a request data length that does not match the size) are
ignored. Replies go to the request's source address and port: subheader D0 00, the
request's route bytes, then end code 0000 and the words, or an end code and the
request's route, command and subcommand.
End codes: C059 command or subcommand other than 0401/0000; C061 batch-read data
not 6 bytes; C05B unknown device code; C051 0 or more than 960 points; C056 range
beyond the device's memory. Head device numbers are 24 bits.

Device memory (symbol, device code, points; bit devices are read 16 points a word):
)USAGE";

constexpr const char* kUsageTail = R"USAGE(
Memory at start (before --set):
  D0 requests received so far, this one included (counts from its --set value)
  D1 seconds since start (counts from its --set value)
  D2..D9 1234, -1, -32768, 32767, 4660, 0, 100, -100
  X0..X15 = 0x00A5   Y0..Y15 = 0x8001   W0..W3 = 0x0001 0x0010 0x0100 0x1000
  R0..R3 = 100 200 300 400   TN0..TN2 = 10 20 30   CN0..CN2 = 1 2 3
  ZR65535 = 0x7FFF   SM400 on
  M0..M15 one bit walking a step per second; SM412 1-second clock;
  SD412 seconds since start (these three stay as --set writes them)
  everything else 0

Stops with status 0 on SIGINT or SIGTERM. Exit status 1 when the socket cannot be
bound, 2 for a bad option or a non-loopback --bind.
)USAGE";

}  // namespace

std::string UsageText() {
  std::string text = kUsageHead;
  for (std::size_t i = 0; i < kDeviceAreas.size(); ++i) {
    const DeviceArea& a = kDeviceAreas[i];
    char cell[32];
    std::snprintf(cell, sizeof cell, "  %-2s %02X %-5u %s", std::string(a.symbol).c_str(), a.code,
                  a.points, a.bitDevice ? "bit " : "word");
    text += cell;
    if (i % 4 == 3 || i + 1 == kDeviceAreas.size()) {
      text.erase(text.find_last_not_of(' ') + 1);
      text += '\n';
    }
  }
  return text + kUsageTail;
}

}  // namespace plcsim
