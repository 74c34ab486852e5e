#include "collector/Journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "runtime/Texts.h"

namespace telvaro::collector {

namespace {

constexpr std::string_view kSuffix = ".journal";
constexpr std::size_t kIdDigits = 16;

std::string Why() {
  return std::strerror(errno);
}

std::string NameOf(std::uint64_t segment) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llu", static_cast<unsigned long long>(segment));
  return name + std::string(kSuffix);
}

// A segment's number from its file name; 0 for any other name.
std::uint64_t IdOf(std::string_view name) {
  if (name.size() != kIdDigits + kSuffix.size() || name.substr(kIdDigits) != kSuffix) return 0;
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + kIdDigits, id);
  return error == std::errc() && end == name.data() + kIdDigits ? id : 0;
}

bool WriteAll(int fd, std::int64_t offset, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = pwrite(fd, data.data(), data.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

constexpr std::size_t kLongestLine = std::size_t{1} << 20;

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The first place at or after `from` where a record that checks begins, or npos.
std::size_t RecordStart(const std::string& line, std::size_t from) {
  if (from == 0 && ParseRecord(line)) return 0;
  for (std::size_t at = std::max<std::size_t>(from, 1); at + 11 <= line.size(); ++at) {
    if (line[at + 8] != ' ' || line[at + 10] != ' ' ||
        (line[at + 9] != 'r' && line[at + 9] != 's')) {
      continue;
    }
    if (!std::all_of(line.begin() + static_cast<std::ptrdiff_t>(at),
                     line.begin() + static_cast<std::ptrdiff_t>(at + 8), IsHex)) {
      continue;
    }
    if (ParseRecord(std::string_view(line).substr(at))) return at;
  }
  return std::string::npos;
}

}  // namespace

int OpenInFolder(int dir, const std::string& name, int flags) {
  for (;;) {
    const int fd = openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

Journal::Journal(const std::string& folder) : folder_(folder) {
  dir_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) throw JournalError(Text(TextId::kCollectorFileFault, {folder_, Why()}));
  // Two collectors on one state folder would send each other's readings and seqs.
  if (flock(dir_, LOCK_EX | LOCK_NB) != 0) {
    const std::string why = Why();
    close(dir_);
    throw JournalError(Text(TextId::kCollectorFileFault, {folder_, why}));
  }
}

Journal::~Journal() {
  for (const int fd : {out_, in_, dir_}) {
    if (fd >= 0) close(fd);
  }
}

std::string Journal::PathOf(std::uint64_t segment) const {
  return folder_ + "/" + NameOf(segment);
}

std::uint64_t Journal::Bytes() const {
  std::uint64_t total = 0;
  for (const Segment& s : segments_) total += static_cast<std::uint64_t>(s.size);
  return total;
}

const std::vector<std::uint64_t> Journal::Segments() const {
  std::vector<std::uint64_t> ids;
  for (const Segment& s : segments_) ids.push_back(s.id);
  return ids;
}

void Journal::Scan(const Visit& visit, std::vector<std::string>& faults) {
  std::vector<std::uint64_t> ids;
  const int copy = dup(dir_);
  DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
  if (!listing) {
    if (copy >= 0) close(copy);
    throw JournalError(Text(TextId::kCollectorFileFault, {folder_, Why()}));
  }
  rewinddir(listing);
  while (const dirent* entry = readdir(listing)) {
    if (const std::uint64_t id = IdOf(entry->d_name)) ids.push_back(id);
  }
  closedir(listing);
  std::sort(ids.begin(), ids.end());
  // A name that cannot be read is still never made again.
  if (!ids.empty()) lastId_ = std::max(lastId_, ids.back());
  for (const std::uint64_t id : ids) ScanSegment(id, visit, faults);
}

void Journal::ScanSegment(std::uint64_t id, const Visit& visit, std::vector<std::string>& faults) {
  std::string why;
  const int fd = OpenToRead(id, why);
  if (fd < 0) {
    faults.push_back(Text(TextId::kCollectorFileFault, {PathOf(id), why}));
    return;
  }
  // Kept even when damaged: its good records wait in it like any other.
  segments_.push_back({id, 0});
  std::string line;
  // Where the line began, and where the part of it still held begins (a line far longer
  // than any record is damage, and only its end may still hold a record).
  std::int64_t offset = 0, lineStart = 0, heldStart = 0;
  bool damaged = false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      faults.push_back(Text(TextId::kCollectorFileFault, {PathOf(id), Why()}));
      break;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        if (line.size() > kLongestLine) {
          const std::size_t cut = line.size() - kLongestLine / 2;
          line.erase(0, cut);
          heldStart += static_cast<std::int64_t>(cut);
        }
        continue;
      }
      const std::int64_t end = offset + i + 1;
      // Damage without a line feed of its own ends where a good record begins.
      const std::size_t from = heldStart == lineStart ? 0 : 1;
      const std::size_t at = RecordStart(line, from);
      const std::optional<Record> record =
          at == std::string::npos ? std::nullopt : ParseRecord(std::string_view(line).substr(at));
      const bool clean = record && at == 0 && heldStart == lineStart;
      if (!clean && !damaged) visit(nullptr, {id, lineStart, 0}, false);
      if (record) {
        const std::int64_t recordStart = heldStart + static_cast<std::int64_t>(at);
        visit(&*record, {id, recordStart, static_cast<std::uint32_t>(end - recordStart)}, false);
      }
      damaged = !record;
      line.clear();
      lineStart = heldStart = end;
    }
    offset += n;
  }
  if (offset > lineStart) visit(nullptr, {id, lineStart, 0}, true);
  segments_.back().size = offset;
}

int Journal::OpenToRead(std::uint64_t segment, std::string& why) {
  if (in_ >= 0 && inId_ == segment) return in_;
  const int fd = OpenInFolder(dir_, NameOf(segment), O_RDONLY);
  if (fd < 0) {
    why = Why();
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = Text(TextId::kConfigNotRegularFile);
    close(fd);
    return -1;
  }
  if (in_ >= 0) close(in_);
  in_ = fd;
  inId_ = segment;
  return fd;
}

void Journal::StartSegment() {
  const std::uint64_t id = std::max(lastId_, Newest()) + 1;
  lastId_ = id;
  const int fd = OpenInFolder(dir_, NameOf(id), O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) throw JournalError(Text(TextId::kCollectorFileFault, {PathOf(id), Why()}));
  if (out_ >= 0) {
    // What the segment before took goes to the disk before appending moves on.
    if (outDirty_) fdatasync(out_);
    close(out_);
  }
  out_ = fd;
  outDirty_ = false;
  dirDirty_ = true;
  segments_.push_back({id, 0});
}

bool Journal::Append(std::string_view records, std::int64_t& offset, std::string& why) {
  if (out_ < 0) {
    why = std::strerror(EBADF);
    return false;
  }
  Segment& newest = segments_.back();
  offset = newest.size;
  outDirty_ = true;
  if (WriteAll(out_, offset, records)) {
    newest.size += static_cast<std::int64_t>(records.size());
    return true;
  }
  why = Why();
  // No half record may stay for the next one to follow.
  if (ftruncate(out_, offset) != 0) {
    // A torn record is told at the next start and passed over.
  }
  return false;
}

bool Journal::Sync(std::string& why) {
  if (out_ >= 0 && outDirty_) {
    if (fdatasync(out_) != 0) {
      why = Why();
      return false;
    }
    outDirty_ = false;
  }
  if (dirDirty_) {
    if (fsync(dir_) != 0) {
      why = Why();
      return false;
    }
    dirDirty_ = false;
  }
  return true;
}

bool Journal::Read(const Place& at, std::string& line, std::string& why) {
  const int fd = OpenToRead(at.segment, why);
  if (fd < 0) return false;
  line.resize(at.length);
  std::size_t got = 0;
  while (got < at.length) {
    const ssize_t n =
        pread(fd, line.data() + got, at.length - got, at.offset + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = Why();
      return false;
    }
    if (n == 0) return false;  // cut short: the check that follows tells it
    got += static_cast<std::size_t>(n);
  }
  if (line.empty() || line.back() != '\n') return false;
  line.pop_back();
  return true;
}

bool Journal::Remove(std::uint64_t segment, std::string& why) {
  const auto found = std::find_if(segments_.begin(), segments_.end(),
                                  [segment](const Segment& s) { return s.id == segment; });
  if (found == segments_.end() || segment == Newest()) return true;
  if (in_ >= 0 && inId_ == segment) {
    close(in_);
    in_ = -1;
  }
  if (unlinkat(dir_, NameOf(segment).c_str(), 0) != 0 && errno != ENOENT) {
    why = Why();
    return false;
  }
  segments_.erase(found);
  return true;
}

}  // namespace telvaro::collector
