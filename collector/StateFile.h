#pragma once

// collector.state in the state folder: how far delivery got for each module and what the
// queue limit dropped, a few lines a person can read:
//
//   stopped 12
//   module press-1 acked 1234 dropped 5 next 1240
//
// `acked`: every reading of the module up to that seq is delivered or dropped. `next`: the
// seq its next reading takes, exact only after an orderly stop, which `stopped` marks with
// the journal's newest segment then; a start that finds a newer segment, or none, knows the
// run before it did not stop in order.

#include <cstdint>
#include <map>
#include <string>

namespace telvaro::collector {

struct SavedModule {
  std::uint64_t acked = 0, dropped = 0, next = 1;
  bool operator==(const SavedModule&) const = default;
};

struct SavedState {
  std::uint64_t stopped = 0;  // 0 while running
  std::map<std::string, SavedModule> modules;
  bool operator==(const SavedState&) const = default;
};

inline constexpr const char* kStateName = "collector.state";

enum class StateRead { kRead, kMissing, kBad };

// On kBad, `why` says what is wrong (the line, the reason from the system).
StateRead ReadState(const std::string& folder, SavedState& state, std::string& why);
std::string StateText(const SavedState& state);
// Through a new file put in its place; `durable` syncs the file and the folder too.
bool WriteState(const std::string& folder, const std::string& text, bool durable, std::string& why);

}  // namespace telvaro::collector
