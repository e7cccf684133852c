/*
 * Holds the pad's text, fetching a pending user edit before a read or an append.
 */
#include "workspace/report.h"

namespace xandor {

void ReportPad::Sync() const {
  if (fetch_) {
    // Emptied before the call, so a fetch that itself reads the pad does not start a second one.
    auto fetch = std::move(fetch_);
    fetch_ = nullptr;
    text_ = fetch();
  }
}

const std::string& ReportPad::Text() const {
  Sync();
  return text_;
}

bool ReportPad::TryAppend(std::string_view text) {
  Sync();
  if (text_.size() + text.size() > capacity_) return false;
  text_.append(text);
  if (observer_) observer_->Appended(text);
  return true;
}

void ReportPad::Replace(std::string text) {
  fetch_ = nullptr;
  text_ = std::move(text);
  if (observer_) observer_->Replaced(text_);
}

}  // namespace xandor
