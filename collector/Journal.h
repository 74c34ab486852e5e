#pragma once

// A module's readings from the moment they are taken until the broker acknowledges them:
// NAME.journal in the state folder holds one values payload a line, in seq order, and
// NAME.state how far delivery got ("acked SEQ": every reading up to it is delivered or
// dropped), the count dropped by the queue limit, and the seqs reserved ahead so that a
// power cut never makes a seq be used twice. Both are text a person can read.
//
// A line is written before its reading is published; lines up to the acknowledged point
// are cut away once enough of them gather. After a kill or a restart, what the journal
// holds beyond "acked" is sent again with its own seq and time; a torn last line is cut off.

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace telvaro::collector {

class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Journal {
 public:
  struct Entry {
    std::uint64_t seq = 0;
    std::int64_t offset = 0;   // in the file; -1 for one that could not be written
    std::uint32_t length = 0;  // without the line feed
    bool done = false;         // acknowledged out of order
  };

  // Seqs taken ahead of use, written down before any of them is used.
  static constexpr std::uint64_t kReserve = 100000;
  // Acknowledged lines are cut away once they take this much.
  static constexpr std::int64_t kCompactBytes = 64 * 1024;

  // Opens or creates the module's files; `bootId` tells a restart after a power cut (a
  // new boot without an orderly stop) from one after a kill. Throws JournalError. The state
  // it writes must reach the disk before the first TakeSeq (SyncFolder).
  Journal(const std::string& folder, const std::string& name, std::string bootId);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The seq of the next reading.
  std::uint64_t TakeSeq();
  // Adds a reading's payload. When the file cannot take it, the reading is still kept,
  // in memory only, and the error is returned (empty when written).
  std::string Append(std::uint64_t seq, std::string_view payload);

  // The next reading not yet handed to the broker on this connection, or null.
  const Entry* NextToSend();
  void MarkSent() { ++sendCursor_; }
  // After a lost connection everything unacknowledged goes again.
  void ResendAll() { sendCursor_ = 0; }
  bool Read(const Entry& entry, std::string& payload) const;

  // The broker took reading `seq`; false when it is no longer waiting (dropped, or a repeat).
  bool Acknowledge(std::uint64_t seq);
  // Takes the oldest unacknowledged reading out, for the queue limit; false when none.
  bool DropOldest();

  std::size_t PendingCount() const { return pending_.size(); }
  std::uint64_t PendingBytes() const { return pendingBytes_; }
  std::uint64_t Dropped() const { return dropped_; }
  std::uint64_t Acked() const { return acked_; }
  const std::string& JournalPath() const { return journalPath_; }

  // Writes the state file when it changed; `durable` syncs it to the disk as well.
  void SaveState(bool durable = false);
  // The last save, at an orderly stop: the next start may trust the journal as it is.
  void Close();

 private:
  void Load();
  void ReadState();
  void PopFront(bool dropped);
  void CompactIfWorth();
  void Rewrite();

  std::string folder_, journalPath_, statePath_, bootId_;
  int fd_ = -1;
  std::int64_t fileSize_ = 0;
  std::deque<Entry> pending_;
  std::unordered_map<std::uint64_t, std::string> unwritten_;
  std::size_t sendCursor_ = 0;
  std::uint64_t pendingBytes_ = 0;
  std::uint64_t acked_ = 0, dropped_ = 0, next_ = 1, reserved_ = 0;
  bool clean_ = false;
  std::string savedState_;
};

// Syncs the folder's entries, or everything written on its file system.
void SyncFolder(const std::string& folder, bool wholeFileSystem);

// The boot's identity, from the kernel; empty when it cannot be read.
std::string CurrentBootId();

}  // namespace telvaro::collector
