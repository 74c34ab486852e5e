#pragma once

#include "Options.h"

namespace plcsim {

// Binds, prints the listening line and answers until a signal or the lifetime ends.
// Gives the process exit status.
int Serve(const Options& options);

}  // namespace plcsim
