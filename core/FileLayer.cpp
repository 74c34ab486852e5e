// What the file layer does without a system call of its own.
#include "FileLayer.h"

namespace telvaro {

FileLayer::ReadResult FileLayer::ReadFile(const std::string& path, std::size_t limit,
                                          std::string& text) {
  Handle file = kNoHandle;
  std::int64_t size = 0;
  ReadResult result = OpenToRead(path, file, size);
  if (result != ReadResult::kRead) return result;
  if (static_cast<std::uint64_t>(size) > limit) {
    result = ReadResult::kTooLarge;
  } else {
    char chunk[4096];
    for (;;) {
      const std::int64_t n = Read(file, chunk, sizeof chunk);
      if (n < 0) result = ReadResult::kFailed;
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
      // A file that grows while it is read is held to the same limit.
      if (text.size() > limit) {
        result = ReadResult::kTooLarge;
        break;
      }
    }
  }
  Close(file);
  if (result != ReadResult::kRead) text.clear();
  return result;
}

}  // namespace telvaro
