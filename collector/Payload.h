#pragma once

// The JSON of the collector's messages, spaced as consumers see them documented.

#include <cstdint>
#include <string>
#include <string_view>

#include "collector/ReadingTime.h"
#include "core/Interfaces.h"

namespace telvaro::collector {

// {"seq": 1234, "time": "2026-12-17T14:35:25.120+09:00", "head": "D100", "values": [1, -2]}
// with the words the reply carried, as many as its CSV line has fields for.
std::string ValuesPayload(std::uint64_t seq, const ReadingTime& time, const Reading& reading);

// {"state": "ok", "text": "", "time": "...", "dropped": 0, "client": "telvaro-line1"}, the
// client being the collector's ClientId, as its presence topic PREFIX/collector/CLIENTID has.
std::string StatusPayload(std::string_view state, std::string_view text, const ReadingTime& time,
                          std::uint64_t dropped, std::string_view client);

// Whether the text is a values payload of reading `seq` in every part, exactly as
// ValuesPayload writes one: what the journal hands back is published only then.
bool IsValuesPayload(std::string_view payload, std::uint64_t seq);

}  // namespace telvaro::collector
