#include "PlcSimProcess.h"

#include <regex>

namespace telvaro::testing_support {

PlcSimProcess::PlcSimProcess(const std::vector<std::string>& args)
    : ChildProcess(PLCSIM_PATH, args) {}

RunningSim::RunningSim(const std::vector<std::string>& extra)
    : process_([&] {
        std::vector<std::string> args{"--port", "0", "--lifetime", "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
      }()) {
  line_ = process_.ReadLine().value_or("");
  static const std::regex kListening(R"(telvaro-plcsim listening on 127\.0\.0\.1:([0-9]+))");
  std::smatch match;
  if (std::regex_match(line_, match, kListening)) {
    port_ = static_cast<std::uint16_t>(std::stoul(match[1].str()));
  }
}

}  // namespace telvaro::testing_support
