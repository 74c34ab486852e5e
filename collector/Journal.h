#pragma once

// The journal: one append-only log for every module, in segments of about the same size in
// the state folder (0000000000000001.journal, 0000000000000002.journal, ...), each record a
// checked line (Record.h). Records are only ever appended; a segment leaves as a whole
// once nothing in it waits any more, so that no file is ever rewritten or cut. Used by one
// thread at a time: the store's.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "collector/Record.h"

namespace telvaro::collector {

class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Journal {
 public:
  struct Place {
    std::uint64_t segment = 0;
    std::int64_t offset = 0;
    std::uint32_t length = 0;  // with the line feed
  };
  // A good record, or nullptr and the place where a stretch of damaged bytes begins (`torn`
  // when it is the segment's unfinished last line).
  using Visit = std::function<void(const Record* record, const Place& at, bool torn)>;

  // Opens the folder and holds it against a second collector. Throws JournalError (worded).
  explicit Journal(const std::string& folder);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Every record of every segment, oldest first. A segment that cannot be read is skipped
  // and named in `faults`.
  void Scan(const Visit& visit, std::vector<std::string>& faults);
  // Appending goes on in a new segment after every one there is. Throws JournalError.
  void StartSegment();
  // Appends to the newest segment; false, with the reason, when the bytes did not all go in
  // (nothing of them is left then, as far as the file allows).
  bool Append(std::string_view records, std::int64_t& offset, std::string& why);
  // The segments written since the last sync, and a new segment's name, on the disk.
  bool Sync(std::string& why);
  // The record's line without its line feed; false when it cannot be read (with the
  // system's reason, if it gave one) or is no whole line.
  bool Read(const Place& at, std::string& line, std::string& why);
  // Takes a segment out (never the newest); false, with the reason, when it stays.
  bool Remove(std::uint64_t segment, std::string& why);

  std::uint64_t Newest() const { return segments_.empty() ? 0 : segments_.back().id; }
  std::int64_t NewestSize() const { return segments_.empty() ? 0 : segments_.back().size; }
  // All segments together.
  std::uint64_t Bytes() const;
  const std::vector<std::uint64_t> Segments() const;
  std::string PathOf(std::uint64_t segment) const;
  const std::string& Folder() const { return folder_; }

 private:
  struct Segment {
    std::uint64_t id;
    std::int64_t size;
  };
  void ScanSegment(std::uint64_t id, const Visit& visit, std::vector<std::string>& faults);
  int OpenToRead(std::uint64_t segment, std::string& why);

  std::string folder_;
  int dir_ = -1;
  int out_ = -1;  // the newest segment
  bool outDirty_ = false, dirDirty_ = false;
  int in_ = -1;  // the segment last read
  std::uint64_t inId_ = 0, lastId_ = 0;
  std::vector<Segment> segments_;
};

// Opens `name` in the folder `dir` (a descriptor) without following a link; -1 and errno.
int OpenInFolder(int dir, const std::string& name, int flags);

}  // namespace telvaro::collector
