#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/RowName.h"

namespace plcsim_test {

// One request to a simulator started with `args`, and the exact reply it must give.
struct ReplyRow {
  const char* name;
  std::vector<std::string> args;
  const char* request;
  const char* reply;
};

using telvaro::testing_support::PrintTo;

class PlcSimReplies : public ::testing::TestWithParam<ReplyRow> {};

}  // namespace plcsim_test
