// Shared by the alert kinds: the dimmed overlay with a box of texts, fields and buttons.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIView;

namespace tavi {

// Fills `overlay` (already sized to the screen): title, message, the given fields, one button per
// title, `cancel` naming the cancel one; a tap on button i calls onTap(i). A sheet sits at the
// bottom, an alert in the middle.
void buildBox(UIView& overlay, const std::optional<std::string>& title, const std::optional<std::string>& message,
              const std::vector<std::shared_ptr<UIView>>& fields, const std::vector<std::string>& buttons,
              std::optional<size_t> cancel, const std::function<void(size_t)>& onTap, bool sheet);

}  // namespace tavi
