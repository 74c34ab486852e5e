#pragma once

// A small tmpfs of the test's own on a folder, in a mount namespace of the calling thread's
// own so that nothing leaks to the machine; for a disk that fills up or turns read-only.
// Needs root (or CAP_SYS_ADMIN): Why() says what stopped it, for the test to skip.

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace telvaro::testing_support {

class TmpfsMount {
 public:
  TmpfsMount(const std::string& folder, const std::string& size) : folder_(folder) {
    // The calling thread's mounts become its own, none shared back with the machine.
    if (::unshare(CLONE_NEWNS) != 0) {
      why_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::string("making / private: ") + std::strerror(errno);
      return;
    }
    const std::string options = "size=" + size + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = std::string("mount -t tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  bool ReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, folder_.c_str(), nullptr, flags, nullptr) == 0;
  }

 private:
  std::string folder_, why_;
  bool mounted_ = false;
};

}  // namespace telvaro::testing_support
