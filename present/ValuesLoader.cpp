#include "present/ValuesLoader.h"

namespace telvaro {

LogLoader::LogLoader(PostToMain post, ReadLog read)
    : post_(std::move(post)), read_(std::move(read)) {}

LogLoader::~LogLoader() {
  if (!load_) return;
  load_->cancel = true;
  load_->abandoned = true;
  if (thread_.joinable()) thread_.join();
}

bool LogLoader::Start(const std::string& path, std::function<void(LogLoad&)> done) {
  if (Loading()) return false;
  load_ = std::make_shared<Load>();
  thread_ = std::thread([this, load = load_, path, done = std::move(done)]() mutable {
    load->result = read_(path, &load->cancel);
    // The task holds the load, so it outlives this loader if it must; `this` is used only
    // while the loader has not abandoned it.
    post_([this, load, done = std::move(done)] {
      if (!load->abandoned) Finished(load, done);
    });
  });
  return true;
}

void LogLoader::Finished(const std::shared_ptr<Load>& load,
                         const std::function<void(LogLoad&)>& done) {
  thread_.join();
  load_.reset();
  done(load->result);
}

}  // namespace telvaro
