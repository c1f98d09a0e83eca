/*
 * Shows a list of buttons over a host view and reports the choice to a delegate. Showing sizes the
 * sheet, fills it through buildBox and lists it as visible; taps and chooseButton both go through
 * clickButtonAtIndex, which tells the delegate and then dismisses. The visible flag gates every
 * step, so showing twice or dismissing twice does nothing. The contents are built on each show and
 * removed on dismissal, so a sheet can be shown again.
 */
#include "platform/ui/action_sheet.h"

#include <algorithm>

#include "platform/ui/alert_internal.h"
#include "platform/ui/window.h"

UIActionSheet::UIActionSheet(std::optional<std::string> title, const std::shared_ptr<UIActionSheetDelegate>& delegate,
                             std::optional<std::string> cancelButtonTitle,
                             std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : UIView(CGRectZero), title_(std::move(title)), delegate_(delegate) {
  if (destructiveButtonTitle) {
    destructiveIndex_ = 0;
    buttons_.push_back(*destructiveButtonTitle);
  }
  for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
  if (cancelButtonTitle) {
    // Taken before the push, so it is the index the cancel button is about to get: with a
    // destructive and two other buttons it is 3.
    cancelIndex_ = static_cast<long>(buttons_.size());
    buttons_.push_back(*cancelButtonTitle);
  }
}

std::string UIActionSheet::buttonTitleAtIndex(long index) const {
  return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<size_t>(index)] : std::string();
}

void UIActionSheet::showInView(const std::shared_ptr<UIView>& view) {
  TAVI_UI_ASSERT_MAIN();
  if (visible_) return;
  visible_ = true;
  std::shared_ptr<UIView> host = view ? view->window() : nullptr;
  if (!host) host = view;
  // The frame has to be set first, because buildBox lays everything out from the sheet's bounds.
  setFrame(host ? host->bounds() : UIScreen::mainScreen().bounds());
  // The buttons belong to the sheet, so a strong pointer in their handler would keep the sheet
  // alive through itself.
  std::weak_ptr<UIActionSheet> weak = sharedAs<UIActionSheet>();
  tavi::buildBox(*this, title_, std::nullopt, {}, buttons_,
                 cancelIndex_ >= 0 ? std::optional<size_t>(static_cast<size_t>(cancelIndex_)) : std::nullopt,
                 [weak](size_t i) {
                   if (auto self = weak.lock()) self->clickButtonAtIndex(static_cast<long>(i));
                 },
                 true);
  if (host) host->addSubview(sharedAs<UIView>());
  tavi::registerVisibleAlert(sharedAs<UIActionSheet>());
}

void UIActionSheet::dismissWithClickedButtonIndex(long buttonIndex, bool animated) {
  if (!visible_) return;
  visible_ = false;
  // The superview may hold the last reference; this one keeps the sheet alive until the delegate
  // has been told.
  auto keep = sharedAs<UIActionSheet>();
  tavi::unregisterVisibleAlert(this);
  // Must come before the removal, since the touch shield is placed in the sheet's superview.
  if (animated) tavi::absorbTouchesWhileLeaving(*this);
  for (const auto& sub : std::vector<std::shared_ptr<UIView>>(subviews())) sub->removeFromSuperview();
  removeFromSuperview();
  if (auto d = delegate()) d->didDismissWithButtonIndex(*this, buttonIndex);
}

void UIActionSheet::clickButtonAtIndex(long buttonIndex) {
  if (!visible_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
  auto keep = sharedAs<UIActionSheet>();
  // If the delegate dismisses the sheet in this call, the dismissal below finds it no longer
  // visible and returns, so didDismissWithButtonIndex is sent once.
  if (auto d = delegate()) d->clickedButtonAtIndex(*this, buttonIndex);
  dismissWithClickedButtonIndex(buttonIndex, true);
}

bool UIActionSheet::chooseButton(const std::string& title) {
  // With equal titles the first button is chosen.
  auto it = std::find(buttons_.begin(), buttons_.end(), title);
  if (it == buttons_.end() || !visible_) return false;
  clickButtonAtIndex(static_cast<long>(it - buttons_.begin()));
  return true;
}

std::string UIActionSheet::debugDescription() const {
  return UIView::debugDescription() + " sheet \"" + title_.value_or("") + "\"";
}
