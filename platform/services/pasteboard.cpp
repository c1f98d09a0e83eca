/*
 * Keeps one process-wide text under a mutex and forwards each non-null put to the clipboard on the
 * main thread.
 */
#include "platform/services/pasteboard.h"

#include "platform/foundation/run_loop.h"
#include "platform/ui/text_input.h"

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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    string_ = text;
    ++changeCount_;
  }
  // Clearing counts as a change but leaves the clipboard's text alone.
  if (!text) return;
  if (RunLoop::isMainThread()) {
    setClipboardText(*text);
  } else {
    // Captures a copy because the caller's reference may be gone when the main loop runs this.
    RunLoop::main().post([copied = *text] { setClipboardText(copied); });
  }
}

int64_t UIPasteboard::changeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changeCount_;
}

}  // namespace tavi
