#include <cstdio>
#include <string>

#include "Options.h"
#include "core/mc/McAddress.h"
#include "core/mc/McCodec.h"

namespace plcsim {

namespace {

constexpr const char* kUsageHead = R"USAGE(Usage: telvaro-plcsim [OPTION]...
Answers MC protocol reads as a MELSEC Ethernet module does: 3E and 4E frames as a
Q, L, iQ-R or iQ-F module, the 1E frame as an FX3 Ethernet module; binary or ASCII
code; over UDP or TCP. Reads only: batch reads in word and bit units (0401; 1E: 01
and 00), random reads (0403) and multiple-block reads (0406). Loopback only.

Options (a value may follow as the next argument or after '='):
  --bind ADDR        address to bind, default 127.0.0.1; only 127.0.0.0/8 is accepted
                     ("localhost" means 127.0.0.1)
  --port N           UDP port, default 5000; 0 picks a free port
  --modules COUNT    answer as COUNT modules at once (1..65535, default 1), each with
                     its own memory and request count, on --port N and the ports
                     after it, N..N+COUNT-1 (each on a free port when N is 0);
                     every other option applies to each module
  --series NAME      the family answered as: Q (default), L, iQ-R, iQ-F or FX3;
                     Q, L, iQ-R and iQ-F answer 3E and 4E, FX3 answers 1E
  --tcp              listen on TCP instead of UDP (with --modules too); requests
                     are cut from the stream by their header's length
  --ascii            the port's code is ASCII (one code per port, as a module's
                     setting); binary without it
  --set DEV=V[,V...] write words into device memory before start; repeatable.
                     DEV is a device address in the family's notation: D100, X1F0
                     (hex on Q, L, iQ-R), X17 (octal on iQ-F and FX3), LZ2, ZR70000;
                     or a symbol and 0x with the number as the request carries it
                     (X0x20). Each V is one 16-bit word, decimal (-32768..65535) or
                     0x hex; on a bit device each V sets 16 points from its head,
                     low bit first; a long timer's point takes four words.
  --drop-every K     no reply to every K-th request, counting requests from 1
                     (requests K, 2K, 3K, ... get none)
  --delay-ms MS      send each reply MS ms late (0..600000); other requests are
                     still served meanwhile
  --end-code HEX     answer every request with an error reply carrying end code HEX
                     (e.g. C059 or 0xC059; on 1E its low byte as completion code)
  --fewer-words K    normal replies carry K words fewer than asked (not below 0);
                     their data length matches the words carried
  --duplicate        send every reply twice
  --other-port       before each reply, send the same reply from a second socket
                     on another loopback port
  --oversize         before each reply, send one 3000-byte datagram from the main
                     socket (a reply header with matching length and zero data)
  --close-after N    TCP: close each connection after its N-th reply
  --refuse-for SECONDS
                     TCP: refuse connections for SECONDS after start (the port is
                     bound at once, listening after)
  --lifetime SECONDS exit by itself (status 0) after SECONDS (may be fractional)
  --verbose          one line per received datagram on stderr:
                       request ADDR:PORT HEX BYTES -> WHAT
                     WHAT is "0000 N words" ("00 N points" on 1E bit reads), an end
                     code such as "C051" or "57", "dropped" or "ignored"; bytes
                     past 64 are shown as
                     "... (N bytes)"
  --help, -h         show this text and exit

When bound, prints one line per module on stdout, in port order:
  telvaro-plcsim listening on ADDR:PORT

Requests: frames that are not requests of the family's frames in the port's code
(3E/4E: subheader other than 50 00 or 54 00, shorter than a header, or a request
data length that does not match the size) are ignored; on TCP such bytes close the
connection. Replies go to the request's source: 3E subheader D0 00, 4E D4 00 with
the request's serial number, the request's route, then end code 0000 and the data,
or an end code and the request's route, command and subcommand. 1E: subheader with
80 added, completion code 00 and the data, or the completion code (5B and the
abnormal code 10 for another PC number).
End codes: C059 command or subcommand other than the family's reads (Q, L, iQ-F:
0000/0001; iQ-R: 0002/0003); C061 request data of the wrong length; C050 ASCII
that is not hex; C05B unknown device code; C051 no points or more than the
command's limit (0401: 960 words, 7168 bits, ASCII 3584; 0403: 192, iQ-R 96;
0406: 120 blocks, 960 points; iQ-F halves them in ASCII); C05C bit units of a word
device; C056 range beyond the device's memory. 1E: 50 unknown command, 54 ASCII
not hex, 56 unknown device, 57 too many points (256 bits, 64 words, 32 words of a
bit device) or past the last device or a wrong length, 58 head outside the range,
bit units of a word device, or a bit head not a multiple of 16 in word units.

Device memory of the Q and L families (symbol, device code, points; bit devices are
read 16 points a word; X, Y, B, W, SB, SW, DX and DY numbered in hex):
)USAGE";

constexpr const char* kUsageFamilies = R"USAGE(
iQ-R adds LTS, LTC, LTN (four words a point), LSTS, LSTC, LSTN, LCS, LCC, LCN
(two words a point), LZ and RD, with 2-byte codes and 4-byte numbers. iQ-F has
the Q codes of its devices, X and Y in octal. FX3 over 1E: X0-X377, Y0-Y377 (octal),
M0-M7679 and M8000-M8511, S0-S4095, TS and TN 0-511, CS and CN 0-255, D0-D8511,
R0-R32767.
)USAGE";

constexpr const char* kUsageTail = R"USAGE(
Memory at start (before --set; a family without a device goes without its pattern):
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
  const auto devices = telvaro::mc::DevicesOf(telvaro::mc::Series::kQ);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const telvaro::mc::Device& a = devices[i];
    char cell[32];
    std::snprintf(cell, sizeof cell, "  %-2s %02X %-5u %s", std::string(a.symbol).c_str(), a.code,
                  telvaro::mc::PointsKept(a), a.bit ? "bit " : "word");
    text += cell;
    if (i % 4 == 3 || i + 1 == devices.size()) {
      text.erase(text.find_last_not_of(' ') + 1);
      text += '\n';
    }
  }
  return text + kUsageFamilies + kUsageTail;
}

}  // namespace plcsim
