#include "Mosquitto.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "WaitUntil.h"

namespace telvaro::testing_support {

namespace {

constexpr const char* kMosquittoPath = "/usr/sbin/mosquitto";

// Run as root, mosquitto gives up its rights to a user of its own, who could not read the
// test's files: it is told to stay who we are.
std::string CurrentUser() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : "root";
}

}  // namespace

Mosquitto::Mosquitto(const std::filesystem::path& folder, const std::vector<std::string>& lines)
    : config_((folder / "mosquitto.conf").string()) {
  std::ofstream config(config_);
  config << "user " << CurrentUser()
         << "\npersistence false\nmax_queued_messages 0\nlog_dest stderr\n"
         << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
         << "listener " << Port() << " 127.0.0.1\n";
  for (const std::string& line : lines) config << line << '\n';
}

Mosquitto::~Mosquitto() {
  Stop();
}

bool Mosquitto::Start() {
  Stop();
  process_ =
      std::make_unique<ChildProcess>(kMosquittoPath, std::vector<std::string>{"-c", config_});
  return WaitUntil(
             [&] {
               if (!process_->Running()) return true;
               const int probe = ConnectLoopback(Port());
               if (probe < 0) return false;
               close(probe);
               return true;
             },
             kStartTimeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }) &&
         process_->Running();
}

void Mosquitto::Stop() {
  if (process_ == nullptr) return;
  process_->Signal(SIGTERM);
  earlierLog_ += process_->Stderr();
  process_.reset();
}

std::string Mosquitto::Log() const {
  return earlierLog_ + (process_ != nullptr ? process_->Stderr() : std::string());
}

}  // namespace telvaro::testing_support
