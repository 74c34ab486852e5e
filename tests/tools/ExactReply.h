#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace plcsim_test {

// One request to a simulator started with `args`, and the exact reply it must give.
struct ReplyRow {
  const char* name;
  std::vector<std::string> args;
  const char* request;
  const char* reply;
};

// Names the row in test listings instead of dumping its bytes.
inline void PrintTo(const ReplyRow& row, std::ostream* os) {
  *os << row.name;
}

class PlcSimReplies : public ::testing::TestWithParam<ReplyRow> {};

}  // namespace plcsim_test
