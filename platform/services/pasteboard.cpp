#include "platform/services/pasteboard.h"

namespace tavi {

UIPasteboard& UIPasteboard::generalPasteboard() {
  static UIPasteboard pasteboard;
  return pasteboard;
}

std::optional<std::string> UIPasteboard::string() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return string_;
}

void UIPasteboard::setString(const std::optional<std::string>& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  string_ = text;
  ++changeCount_;
}

int64_t UIPasteboard::changeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changeCount_;
}

}  // namespace tavi
