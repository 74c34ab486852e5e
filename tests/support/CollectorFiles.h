#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace telvaro::testing_support {

// The collector's files read back, for a config kept in `folder` with LogFolder=logs and
// StateFolder=state beside it.

// A gzipped file's text, as the housekeeping leaves a day's CSV file; a note when it
// cannot be read.
std::string GunzippedText(const std::filesystem::path& file);
// The lines of a text file without their line ends ("\r\n" or "\n").
std::vector<std::string> FileLines(const std::filesystem::path& file);
// A module's CSV files, in the order of their names (the order they were opened in).
std::vector<std::filesystem::path> CsvFiles(const std::filesystem::path& folder,
                                            const std::string& module);
// Every CSV line of a module, file after file.
std::vector<std::string> CsvLines(const std::filesystem::path& folder, const std::string& module);
// The payloads of the module's readings that the journal holds, in the order they were taken.
std::vector<std::string> JournalLines(const std::filesystem::path& folder,
                                      const std::string& module);

}  // namespace telvaro::testing_support
