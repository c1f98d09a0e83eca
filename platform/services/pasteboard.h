// Stand-in for the system's general pasteboard: one text that any part of the process can put and
// read, with a change count that grows with every put. A text put here is also what a text input's
// Paste takes (the window system's clipboard while a window runs), handed to the main thread, so a
// link copied by a screen pastes into a field as a copied text does.
//
// Threads: any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace tavi {

class UIPasteboard {
 public:
  static UIPasteboard& generalPasteboard();
  UIPasteboard(const UIPasteboard&) = delete;
  UIPasteboard& operator=(const UIPasteboard&) = delete;

  std::optional<std::string> string() const;
  void setString(const std::optional<std::string>& text);
  int64_t changeCount() const;

 private:
  UIPasteboard() = default;
  mutable std::mutex mutex_;
  std::optional<std::string> string_;
  int64_t changeCount_ = 0;
};

}  // namespace tavi
