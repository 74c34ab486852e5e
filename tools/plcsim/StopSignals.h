#pragma once

namespace plcsim {

// SIGINT and SIGTERM, or Ctrl+C and the console's close on Windows, ask the server to stop.
bool InstallStopHandlers();
bool StopRequested();

}  // namespace plcsim
