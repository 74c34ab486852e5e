#include "CollectorFiles.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

namespace telvaro::testing_support {

namespace fs = std::filesystem;

std::string GunzippedText(const std::filesystem::path& file) {
  gzFile in = gzopen(file.c_str(), "rb");
  if (!in) return "(cannot open " + file.string() + ")";
  std::string text;
  char buffer[4096];
  int n = 0;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  gzclose(in);
  return text;
}

std::vector<std::string> FileLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<fs::path> CsvFiles(const fs::path& folder, const std::string& module) {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder / "logs" / module, ignored)) {
    if (entry.path().extension() == ".csv") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> CsvLines(const fs::path& folder, const std::string& module) {
  std::vector<std::string> lines;
  for (const fs::path& file : CsvFiles(folder, module)) {
    for (std::string& line : FileLines(file)) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> JournalLines(const fs::path& folder, const std::string& module) {
  std::vector<fs::path> segments;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder / "state", ignored)) {
    if (entry.path().extension() == ".journal") segments.push_back(entry.path());
  }
  std::sort(segments.begin(), segments.end());
  // "CRC r MODULE SEQ PAYLOAD": the payload of each of the module's readings.
  const std::string opening = " r " + module + " ";
  std::vector<std::string> payloads;
  for (const fs::path& segment : segments) {
    for (const std::string& line : FileLines(segment)) {
      if (line.compare(8, opening.size(), opening) != 0) continue;
      const std::size_t space = line.find(' ', 8 + opening.size());
      if (space != std::string::npos) payloads.push_back(line.substr(space + 1));
    }
  }
  return payloads;
}

}  // namespace telvaro::testing_support
