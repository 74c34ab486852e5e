#include "collector/StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

#include "collector/Record.h"
#include "runtime/Texts.h"

namespace telvaro::collector {

namespace {

constexpr std::size_t kLargest = 16 << 20;

bool Number(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() &&
         value < kSeqLimit;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t space = line.find(' ');
    words.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return words;
}

bool ParseLine(std::string_view line, SavedState& state) {
  const std::vector<std::string_view> w = Words(line);
  if (w.size() == 2 && w[0] == "stopped") return Number(w[1], state.stopped);
  if (w.size() != 8 || w[0] != "module" || !IsModuleName(w[1]) || w[2] != "acked" ||
      w[4] != "dropped" || w[6] != "next") {
    return false;
  }
  SavedModule module;
  if (!Number(w[3], module.acked) || !Number(w[5], module.dropped) || !Number(w[7], module.next) ||
      module.next <= module.acked || !state.modules.emplace(std::string(w[1]), module).second) {
    return false;
  }
  return true;
}

std::string Why() {
  return std::strerror(errno);
}

}  // namespace

StateRead ReadState(const std::string& folder, SavedState& state, std::string& why) {
  state = {};
  const int fd = open((folder + "/" + kStateName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return StateRead::kMissing;
  if (fd < 0) {
    why = Why();
    return StateRead::kBad;
  }
  struct stat info {};
  std::string text;
  bool good = fstat(fd, &info) == 0;
  if (!good) {
    why = Why();
  } else if (!S_ISREG(info.st_mode)) {
    why = Text(TextId::kConfigNotRegularFile);
    good = false;
  } else if (static_cast<std::size_t>(info.st_size) > kLargest) {
    why = Text(TextId::kConfigTooLarge, {std::to_string(kLargest)});
    good = false;
  }
  char buffer[65536];
  while (good) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = Why();
      good = false;
    }
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (!good) return StateRead::kBad;
  std::size_t lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    ++lineNumber;
    if (end == std::string::npos ||
        !ParseLine(std::string_view(text).substr(start, end - start), state)) {
      why = Text(TextId::kCollectorStateBadLine, {std::to_string(lineNumber)});
      state = {};
      return StateRead::kBad;
    }
    start = end + 1;
  }
  return StateRead::kRead;
}

std::string StateText(const SavedState& state) {
  std::ostringstream text;
  text << "stopped " << state.stopped << "\n";
  for (const auto& [name, m] : state.modules) {
    text << "module " << name << " acked " << m.acked << " dropped " << m.dropped << " next "
         << m.next << "\n";
  }
  return text.str();
}

bool WriteState(const std::string& folder, const std::string& text, bool durable,
                std::string& why) {
  const std::string path = folder + "/" + kStateName;
  const std::string temp = path + ".new";
  // What an earlier run left, or a link someone put there: the name is taken away, never
  // followed, and made anew.
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) {
    why = Text(TextId::kCollectorFileFault, {temp, Why()});
    return false;
  }
  bool good = true;
  for (std::string_view rest = text; good && !rest.empty();) {
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      good = false;
    } else {
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  good = good && (!durable || fdatasync(fd) == 0);
  if (!good) why = Text(TextId::kCollectorFileFault, {temp, Why()});
  if (close(fd) != 0 && good) {
    why = Text(TextId::kCollectorFileFault, {temp, Why()});
    good = false;
  }
  if (good && rename(temp.c_str(), path.c_str()) != 0) {
    why = Text(TextId::kCollectorFileFault, {path, Why()});
    good = false;
  }
  if (!good) {
    unlink(temp.c_str());
    return false;
  }
  if (durable) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dir >= 0 && fsync(dir) == 0;
    if (!synced) why = Text(TextId::kCollectorFileFault, {folder, Why()});
    if (dir >= 0) close(dir);
    return synced;
  }
  return true;
}

}  // namespace telvaro::collector
