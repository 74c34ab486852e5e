#pragma once

#include <filesystem>
#include <string>

namespace telvaro::testing_support {

// UTF-8 text to a path and back; a narrow path would be read in the ANSI code page on Windows.
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

// A fresh directory for one test (or one fuzzing run), removed with everything in it
// afterwards; in the system's temporary folder unless told another.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The UTF-8 path of a file in the directory.
  std::string File(const std::string& name) const;
  const std::filesystem::path& Path() const { return path_; }

  static std::string Read(const std::string& path);
  static void Write(const std::string& path, const std::string& text);

 private:
  std::filesystem::path path_;
};

// Makes `folder` the working directory for its lifetime.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace telvaro::testing_support
