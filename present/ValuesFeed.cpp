#include "present/ValuesFeed.h"

namespace telvaro {

ValuesFeed::ValuesFeed(Program& program, IValuesWindow& window, ITextMeasure& measure,
                       PostToMain post, ReadLog readLog, ShowPicture showPicture)
    : program_(program),
      showPicture_(std::move(showPicture)),
      presenter_(std::make_unique<ValuesPresenter>(
          program_.History(), program_.StatusText(), window, measure, std::move(post),
          ValuesPresenter::Options{nullptr, std::move(readLog)})) {
  showPicture_(&presenter_->Plot());
  program_.FeedValues(presenter_.get());
}

ValuesFeed::~ValuesFeed() {
  program_.FeedValues(nullptr);
  showPicture_(nullptr);
}

}  // namespace telvaro
