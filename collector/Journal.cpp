#include "collector/Journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "collector/Payload.h"
#include "runtime/Texts.h"

namespace telvaro::collector {

namespace {

std::string Why() {
  return std::strerror(errno);
}

bool WriteAll(int fd, std::int64_t offset, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = pwrite(fd, data.data(), data.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

}  // namespace

void SyncFolder(const std::string& folder, bool wholeFileSystem) {
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  if (wholeFileSystem) {
    syncfs(dir);
  } else {
    fsync(dir);
  }
  close(dir);
}

std::string CurrentBootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

Journal::Journal(const std::string& folder, const std::string& name, std::string bootId)
    : folder_(folder),
      journalPath_(folder + "/" + name + ".journal"),
      statePath_(folder + "/" + name + ".state"),
      bootId_(std::move(bootId)) {
  fd_ = open(journalPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
  if (fd_ < 0) throw JournalError(Text(TextId::kCollectorFileFault, {journalPath_, Why()}));
  // Two collectors on one state folder would resend each other's readings.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const std::string why = Why();
    close(fd_);
    throw JournalError(Text(TextId::kCollectorFileFault, {journalPath_, why}));
  }
  ReadState();
  Load();
  // Written down at once: from now on the run is not an orderly one until Close. The caller
  // syncs the folder before the first seq is used (one sync for all modules).
  clean_ = false;
  reserved_ = next_ + kReserve;
  SaveState();
  if (savedState_.empty())
    throw JournalError(Text(TextId::kCollectorFileFault, {statePath_, Why()}));
}

Journal::~Journal() {
  if (fd_ >= 0) close(fd_);
}

void Journal::ReadState() {
  std::ifstream in(statePath_);
  if (!in) {
    clean_ = true;  // a module never seen
    return;
  }
  std::string word, boot;
  bool clean = false;
  while (in >> word) {
    if (word == "acked")
      in >> acked_;
    else if (word == "dropped")
      in >> dropped_;
    else if (word == "reserved")
      in >> reserved_;
    else if (word == "boot")
      in >> boot;
    else if (word == "clean")
      in >> clean;
  }
  // After a power cut the journal may have lost lines whose seqs were already published.
  clean_ = clean || (!bootId_.empty() && boot == bootId_);
}

void Journal::Load() {
  std::uint64_t last = acked_;
  std::string line;
  std::int64_t offset = 0, lineStart = 0, goodEnd = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = pread(fd_, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw JournalError(Text(TextId::kCollectorFileFault, {journalPath_, Why()}));
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      const std::int64_t end = offset + i + 1;
      const std::uint64_t seq = SeqOfPayload(line);
      // Lines already delivered, and anything that is no whole payload, are passed over.
      if (seq > last) {
        pending_.push_back({seq, lineStart, static_cast<std::uint32_t>(line.size()), false});
        pendingBytes_ += line.size() + 1;
        last = seq;
      }
      line.clear();
      lineStart = end;
      goodEnd = end;
    }
    offset += n;
  }
  // A line the kill tore in two is cut off, so that the next one starts on a line of its own.
  if (offset != goodEnd && ftruncate(fd_, goodEnd) != 0) {
    throw JournalError(Text(TextId::kCollectorFileFault, {journalPath_, Why()}));
  }
  fileSize_ = goodEnd;
  next_ = last + 1;
  if (!clean_) next_ = std::max(next_, reserved_);
}

std::uint64_t Journal::TakeSeq() {
  if (next_ >= reserved_) {
    reserved_ = next_ + kReserve;
    SaveState(true);
  }
  return next_++;
}

std::string Journal::Append(std::uint64_t seq, std::string_view payload) {
  std::string line;
  line.reserve(payload.size() + 1);
  line.append(payload).push_back('\n');
  Entry entry{seq, fileSize_, static_cast<std::uint32_t>(payload.size()), false};
  std::string error;
  if (WriteAll(fd_, fileSize_, line)) {
    fileSize_ += static_cast<std::int64_t>(line.size());
  } else {
    error = Why();
    // Nothing half written may stay to tear the next line.
    if (ftruncate(fd_, fileSize_) != 0) {
      // The next start cuts the torn line off.
    }
    entry.offset = -1;
    unwritten_[seq] = std::string(payload);
  }
  pending_.push_back(entry);
  pendingBytes_ += line.size();
  return error;
}

const Journal::Entry* Journal::NextToSend() {
  while (sendCursor_ < pending_.size() && pending_[sendCursor_].done) ++sendCursor_;
  return sendCursor_ < pending_.size() ? &pending_[sendCursor_] : nullptr;
}

bool Journal::Read(const Entry& entry, std::string& payload) const {
  if (entry.offset < 0) {
    const auto found = unwritten_.find(entry.seq);
    if (found == unwritten_.end()) return false;
    payload = found->second;
    return true;
  }
  payload.resize(entry.length);
  std::size_t got = 0;
  while (got < entry.length) {
    const ssize_t n = pread(fd_, payload.data() + got, entry.length - got,
                            entry.offset + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void Journal::PopFront(bool dropped) {
  const Entry& front = pending_.front();
  acked_ = front.seq;
  pendingBytes_ -= front.length + 1;
  if (front.offset < 0) unwritten_.erase(front.seq);
  if (dropped) ++dropped_;
  pending_.pop_front();
  if (sendCursor_ > 0) --sendCursor_;
}

bool Journal::Acknowledge(std::uint64_t seq) {
  const auto at = std::lower_bound(pending_.begin(), pending_.end(), seq,
                                   [](const Entry& e, std::uint64_t s) { return e.seq < s; });
  if (at == pending_.end() || at->seq != seq || at->done) return false;
  at->done = true;
  while (!pending_.empty() && pending_.front().done) PopFront(false);
  CompactIfWorth();
  return true;
}

bool Journal::DropOldest() {
  if (pending_.empty()) return false;
  PopFront(true);
  CompactIfWorth();
  return true;
}

void Journal::CompactIfWorth() {
  std::int64_t prefix = fileSize_;
  for (const Entry& e : pending_) {
    if (e.offset >= 0) {
      prefix = e.offset;
      break;
    }
  }
  if (prefix < kCompactBytes) return;
  // The acknowledged point goes down first: an emptied journal no longer shows the last seq.
  SaveState();
  if (prefix == fileSize_) {
    if (ftruncate(fd_, 0) == 0) fileSize_ = 0;
    return;
  }
  // Copying is worth it only once the delivered part outweighs what is left.
  if (prefix * 2 < fileSize_) return;
  Rewrite();
}

void Journal::Rewrite() {
  const std::string temp = journalPath_ + ".new";
  const int out = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (out < 0) return;
  std::int64_t from = fileSize_;
  for (const Entry& e : pending_) {
    if (e.offset >= 0) {
      from = e.offset;
      break;
    }
  }
  bool good = true;
  char buffer[65536];
  for (std::int64_t at = from; good && at < fileSize_;) {
    const ssize_t n =
        pread(fd_, buffer,
              static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, fileSize_ - at)), at);
    if (n < 0 && errno == EINTR) continue;
    good = n > 0 && WriteAll(out, at - from, std::string_view(buffer, static_cast<std::size_t>(n)));
    at += n > 0 ? n : 0;
  }
  // Not synced here: at the queue limit this runs many times a second, and the group sync
  // takes the new file to the disk within a second like every other line.
  good =
      good && flock(out, LOCK_EX | LOCK_NB) == 0 && rename(temp.c_str(), journalPath_.c_str()) == 0;
  if (!good) {
    close(out);
    unlink(temp.c_str());
    return;
  }
  close(fd_);
  fd_ = out;
  fileSize_ -= from;
  for (Entry& e : pending_) {
    if (e.offset >= 0) e.offset -= from;
  }
}

void Journal::SaveState(bool durable) {
  std::ostringstream text;
  text << "acked " << acked_ << "\ndropped " << dropped_ << "\nreserved " << reserved_ << "\nboot "
       << (bootId_.empty() ? "-" : bootId_) << "\nclean " << (clean_ ? 1 : 0) << "\n";
  const std::string state = text.str();
  if (state == savedState_ && !durable) return;
  const std::string temp = statePath_ + ".new";
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (out < 0) return;
  const bool good = WriteAll(out, 0, state) && (!durable || fdatasync(out) == 0);
  close(out);
  if (!good || rename(temp.c_str(), statePath_.c_str()) != 0) {
    unlink(temp.c_str());
    return;
  }
  if (durable) SyncFolder(folder_, false);
  savedState_ = state;
}

void Journal::Close() {
  // What could not be written is kept no further than this run.
  clean_ = unwritten_.empty();
  reserved_ = next_;
  SaveState(true);
}

}  // namespace telvaro::collector
