#pragma once

// Everything the collector does with its disks, on one thread of its own so that the
// polling loop never waits for a disk: each good reply's CSV line, its seq and its journal
// record, the group commit, the state file once a second, the segments that leave and
// the backlog read back. The loop hands readings in through a bounded queue and hears
// back through an eventfd: what is journalled (with its payload, published from memory),
// what was read back, what the queue limit dropped, the modules retired, and the lines to
// say. Modules come and go at run time: a module's unit (its seq, its backlog) outlives its
// polling, so that a module taken out and put back goes on where it was.
//
// Seqs: a reading takes its seq when its record is written, so the two go together. Each
// module's seqs are reserved ahead in the journal (an `s` record, on the disk before a
// reserved seq is used); after any start that does not follow an orderly stop, a module
// goes on at its reservation's end, so that no seq that may have been used (or skipped
// by a reading the journal could not take) is used again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "collector/Journal.h"
#include "collector/ModuleLog.h"
#include "collector/QueueLimit.h"
#include "collector/ReadingTime.h"
#include "collector/StateFile.h"
#include "core/Interfaces.h"

namespace telvaro::collector {

// What delivery asks of the store.
class IStore {
 public:
  virtual ~IStore() = default;
  // Reading `seq` of `module` from the journal, its payload no longer being in memory.
  virtual void Read(std::size_t module, std::uint64_t seq, const Journal::Place& at) = 0;
  // Every reading of `module` up to `through` is delivered or lost; `lost` more of them
  // count as dropped (their records failed the check when read back).
  virtual void Resolve(std::size_t module, std::uint64_t through, std::uint64_t lost) = 0;
};

// A state or log folder that cannot be used: the operator must mend it, a restart will not.
class FolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct StoreOutcome {
  // kRetired: every reading the module handed in before Retire is in the news before it.
  enum class Kind { kJournalled, kReadBack, kDropped, kRetired, kCaughtUp, kSay };
  Kind kind = Kind::kSay;
  std::size_t module = 0;
  std::uint64_t seq = 0;  // of kDropped: every reading up to it is gone
  Journal::Place at;
  std::string payload;        // of kSay: the line
  bool good = true;           // of kReadBack: false when the record failed its check
  std::uint64_t dropped = 0;  // of kDropped: the module's count so far
};

class Store final : public IStore {
 public:
  // Seqs reserved ahead per module: the most a module's seq jumps after a kill or a crash.
  static constexpr std::uint64_t kReserve = 256;
  // Readings waiting for the store; past it a reading is lost and its seq skipped.
  static constexpr std::size_t kQueueReadings = 8192;
  static constexpr std::chrono::seconds kTick{1};
  // How long a wake waits for more work to come with the first.
  static constexpr std::chrono::milliseconds kLinger{10};

  struct Waiting {
    std::uint64_t seq;
    Journal::Place at;
  };

  // Checks both folders and loads the journal and the state. Throws std::runtime_error,
  // worded, when the state folder or the log folder cannot be used.
  Store(const std::string& stateFolder, const std::string& logFolder,
        const std::vector<std::string>& modules, std::uint64_t queueLimitBytes);
  ~Store() override;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // What the start found to say, each once.
  std::vector<std::string> TakeStartLines() { return std::move(startLines_); }
  // The readings an earlier run left unacknowledged, in seq order.
  const std::vector<Waiting>& Backlog(std::size_t module) const { return backlog_[module]; }
  std::uint64_t Dropped(std::size_t module) const;
  std::uint64_t SegmentBytes() const { return segmentBytes_; }

  // Told on the store's thread, before its first line, of each CSV file a module begins.
  using CsvStarted = std::function<void(const std::string& module, const std::string& path)>;
  void OnCsvStarted(CsvStarted started) { csvStarted_ = std::move(started); }

  void Start();
  // Called on the loop, like Take. A module at run time, or one retired that comes back:
  // its index, the same for a name as long as the store lives.
  std::size_t Add(const std::string& name);
  // Takes no more readings of the module; its CSV file is closed.
  void Retire(std::size_t module);
  // Tells OnCsvStarted again of each module's current file, for a housekeeping made anew.
  void AnnounceCsv();
  // Tells kCaughtUp once every reading handed over before it is journalled and told.
  void CatchUp();
  // Readable when outcomes wait.
  int Fd() const { return event_; }
  // Copies the words: the reading's array is the poll cycle's.
  void Take(std::size_t module, const ReadingTime& time, const Reading& reading,
            const std::string& csvPath);
  void Read(std::size_t module, std::uint64_t seq, const Journal::Place& at) override;
  void Resolve(std::size_t module, std::uint64_t through, std::uint64_t lost) override;
  void Collect(std::vector<StoreOutcome>& outcomes);
  // Writes what is queued and saves the state as an orderly stop; the readings journalled
  // since the last Collect, which go at the next start.
  std::uint64_t Stop();

 private:
  struct Item {
    enum class Kind {
      kReading,
      kRead,
      kResolve,
      kAdd,
      kRetire,
      kAnnounce,
      kCatchUp
    } kind = Kind::kReading;
    std::size_t module = 0;
    ReadingTime time;
    std::vector<std::int16_t> words;
    int replyWords = 0;
    std::int32_t deviceNum = 0;
    RequestedDevices devices;
    std::uint32_t intervalMs = 0;
    std::string csvPath;        // of kAdd: the module's name
    std::uint64_t skipped = 0;  // readings of the module lost before this one
    std::uint64_t seq = 0;
    Journal::Place at;
  };
  struct Unit {
    std::string name;
    std::uint64_t next = 1, acked = 0, dropped = 0;
    std::uint64_t reserved = 0;                                      // in the journal's records
    std::uint64_t durable = 0;                                       // of those, on the disk
    std::deque<std::pair<std::uint64_t, std::uint64_t>> unresolved;  // seq, segment
    std::unique_ptr<CsvWriter> csv;
    std::string csvPath;  // of the last line
    bool csvFailing = false;
    bool active = false;  // configured, and not retired
  };

  void Load(const std::vector<std::string>& modules);
  std::size_t UnitOf(std::string_view name);
  void Loop();
  void Handle(Item& item);
  void Write(Item& item);
  void Flush();
  void Roll();
  void HoldLimit();
  void Tick(bool stopping);
  void Say(std::string line);
  void Post(StoreOutcome outcome);
  void Push(Item item);
  void Activate(const Item& item);
  SavedState State(bool stopped) const;
  void JournalFault(bool failing, const std::string& why);
  bool RemoveSegment(std::uint64_t segment);

  std::string stateFolder_, logFolder_;
  CsvStarted csvStarted_;
  std::size_t configured_ = 0;  // at the start; units past it are modules only the journal knew
  std::vector<Unit> units_;
  // Load's, then the loop's alone (Add): the store's thread reads it no more once started.
  std::map<std::string, std::size_t, std::less<>> byName_;
  std::vector<std::vector<Waiting>> backlog_;
  std::vector<std::string> startLines_;
  std::unique_ptr<Journal> journal_;
  std::uint64_t segmentBytes_ = 0;
  QueueLimit limit_;
  NoFollowFiles files_;
  std::map<std::uint64_t, std::uint64_t> waitingIn_;  // unresolved readings per segment

  // The batch being gathered for one write.
  struct Written {
    std::size_t module;
    std::uint64_t seq;
    std::size_t offset, length;
    std::string payload;
  };
  std::string batch_;
  std::vector<Written> written_;
  bool mustSync_ = false, journalFailing_ = false, stateFailing_ = false, behind_ = false;
  bool removeFailing_ = false, synced_ = true, stateDirty_ = false;
  std::chrono::steady_clock::time_point nextTick_;

  int event_ = -1;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Item> inbox_;
  std::size_t inboxReadings_ = 0;
  std::vector<std::uint64_t> lost_;  // per module, since its last reading taken
  std::vector<StoreOutcome> outbox_;
  bool stop_ = false;
  std::thread thread_;
};

// Refuses a folder others may write to: they could put links in it, or our files' places.
// Empty when the folder is fit, else the reason.
std::string FolderFault(const std::string& folder);
// Refuses root on a folder another user owns (the service's): empty when not so.
std::string RootFault(const std::string& folder);

}  // namespace telvaro::collector
