#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "core/FileLayer.h"

namespace telvaro::testing_support {

// The real file layer with faults put in on purpose.
class FaultyFiles final : public FileLayer {
 public:
  // No byte is written at or past this offset, as on a disk that is full.
  std::int64_t sizeLimit = std::numeric_limits<std::int64_t>::max();
  // Writes give only half of what was asked for.
  bool halfWrites = false;
  // Close releases the file but reports that its data may be lost.
  bool failClose = false;
  // No file can be made beside another, as in a folder that cannot be written.
  bool failCreateTemp = false;

  // Runs once a file is open for reading, as another program's write would come then.
  std::function<void()> afterOpenToRead;

  int closes = 0;

  std::int64_t WriteAt(Handle file, std::int64_t offset, const void* data,
                       std::size_t length) override {
    if (offset >= sizeLimit) return -1;
    const auto room = static_cast<std::uint64_t>(sizeLimit - offset);
    if (length > room) length = static_cast<std::size_t>(room);
    if (halfWrites) length /= 2;
    return FileLayer::WriteAt(file, offset, data, length);
  }
  bool Close(Handle file) override {
    ++closes;
    const bool closed = FileLayer::Close(file);
    return closed && !failClose;
  }
  ReadResult OpenToRead(const std::string& path, Handle& file, std::int64_t& size) override {
    const ReadResult result = FileLayer::OpenToRead(path, file, size);
    if (afterOpenToRead) afterOpenToRead();
    return result;
  }
  Handle CreateTempBeside(const std::string& besidePath, std::string& tempPath) override {
    if (failCreateTemp) return kNoHandle;
    return FileLayer::CreateTempBeside(besidePath, tempPath);
  }
};

}  // namespace telvaro::testing_support
