#include <cstdio>
#include <string>
#include <vector>

#include "Options.h"
#include "Server.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const plcsim::ParsedOptions parsed = plcsim::ParseOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "telvaro-plcsim: %s\n\n%s", parsed.error.c_str(),
                 plcsim::UsageText().c_str());
    return 2;
  }
  if (parsed.options->help) {
    std::fputs(plcsim::UsageText().c_str(), stdout);
    return 0;
  }
  return plcsim::Serve(*parsed.options);
}
