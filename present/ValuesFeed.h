#pragma once

// A values window's presenter for the window's whole life: made on the program's history
// and status text, its picture shown by the window's plot and fed by the program from the
// start; unfed and its picture taken back before it goes, so that nothing reaches a window
// that is being taken down.

#include <functional>
#include <memory>

#include "present/Program.h"
#include "present/ValuesPresenter.h"

namespace telvaro {

class ValuesFeed {
 public:
  using ShowPicture = std::function<void(TrendPicture* picture)>;

  ValuesFeed(Program& program, IValuesWindow& window, ITextMeasure& measure, PostToMain post,
             ReadLog readLog, ShowPicture showPicture);
  ~ValuesFeed();
  ValuesFeed(const ValuesFeed&) = delete;
  ValuesFeed& operator=(const ValuesFeed&) = delete;

  ValuesPresenter& operator*() const { return *presenter_; }
  ValuesPresenter* operator->() const { return presenter_.get(); }

 private:
  Program& program_;
  ShowPicture showPicture_;
  std::unique_ptr<ValuesPresenter> presenter_;
};

}  // namespace telvaro
