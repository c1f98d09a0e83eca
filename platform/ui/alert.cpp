/*
 * Draws and runs alerts: buildBox lays out the dimmed overlay with its texts, fields and buttons,
 * and a registry of weak pointers lists what is showing. UIAlertController builds its box when its
 * view loads and is listed as it appears and disappears; UIAlertView is an overlay that adds
 * itself to the key window and lists itself. In both, a tap on a button and a choice by title meet
 * in one method that guards against repeats, takes the alert off the list and reports the choice.
 * The layout works in button indexes of the caller's order, whatever order the rows are drawn in.
 */
#include "platform/ui/alert.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/ui/alert_internal.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/window.h"

namespace tavi {
namespace {

namespace alert {
// Holds weak pointers, so being listed does not keep an alert alive. The order is the order of
// showing, newest last.
std::vector<std::weak_ptr<AlertPresentation>>& registry() {
  static std::vector<std::weak_ptr<AlertPresentation>> alerts;
  return alerts;
}
}  // namespace alert

}  // namespace

namespace {
constexpr CGFloat kBoxWidth = 270;
constexpr CGFloat kRowHeight = 44;
constexpr CGFloat kButtonFontSize = 15;  // a button's own

}  // namespace

// A dimmed screen with a box of texts and buttons; what a person sees of an alert and a sheet.
void buildBox(UIView& overlay, const std::optional<std::string>& title, const std::optional<std::string>& message,
              const std::vector<std::shared_ptr<UIView>>& fields, const std::vector<std::string>& buttons,
              std::optional<size_t> cancel, const std::function<void(size_t)>& onTap, bool sheet) {
  overlay.setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
  // Callers give the overlay its final frame before the call; the box is placed once from these
  // bounds.
  CGRect screen = overlay.bounds();
  CGFloat width = sheet ? screen.size.width - 20 : kBoxWidth;
  auto box = makeUI<UIView>(CGRectZero);
  box->setBackgroundColor(UIColor::whiteColor());
  box->layer().setCornerRadius(sheet ? 12 : 13);
  // The margin is the texts' and fields': buttons alone start at the box's top, with no band above
  // them that reads as a missing title.
  const bool textAbove = title || message || !fields.empty();
  CGFloat y = textAbove ? 12 : 0;
  // Walks pointers to the two texts so that the title can be told apart by address below. A
  // missing text takes no room, while an empty one still takes a line.
  for (const auto* text : {&title, &message}) {
    if (!*text) continue;
    // A text takes as many lines as it wraps into at the box's width, and each line break at least
    // a line of its own, as callers that leave room with breaks expect.
    auto label = makeUI<UILabel>(CGRectMake(16, y, width - 32, 22));
    label->setText(**text);
    // The font has to be set before the lines are counted and the line height is asked for, since
    // both depend on it.
    if (text == &title) label->setFont(UIFont::boldSystemFontOfSize(17));
    label->setTextAlignment(NSTextAlignment::Center);
    label->setNumberOfLines(0);
    // Counts lines by breaks alone: "a\n\nb" has two breaks and so at least three lines, even if
    // wrapping reports fewer.
    const size_t breaks = 1 + static_cast<size_t>(std::count((*text)->begin(), (*text)->end(), '\n'));
    const auto lines = static_cast<CGFloat>(std::max(breaks, label->linesForWidth(width - 32, 0).size()));
    // A line as high as the font sets it, when that is more than the box's 22 points: a label
    // shows only the lines its height holds, and a font's real lines are taller.
    const CGFloat lineHeight = std::max<CGFloat>(22, TextMeasurer::current().lineHeight(label->font()));
    label->setFrame(CGRectMake(16, y, width - 32, lineHeight * lines));
    box->addSubview(label);
    // A title of one 22-point line moves y from 12 to 38, the last 4 points being the gap to what
    // follows.
    y += lineHeight * lines + 4;
  }
  for (const auto& field : fields) {
    field->setFrame(CGRectMake(16, y, width - 32, 28));
    box->addSubview(field);
    // 28 points of field and a gap of 6.
    y += 34;
  }
  // An index past the end would be put into the order below and read outside `buttons`.
  if (cancel && *cancel >= buttons.size()) cancel.reset();
  auto hairline = [&box](CGRect frame) {
    auto line = makeUI<UIView>(frame);
    line->setBackgroundColor(UIColor::colorWithWhite(0.86, 1));
    // The upright line is added after the two buttons and lies over them; it must let touches
    // through to them.
    line->setUserInteractionEnabled(false);
    box->addSubview(line);
  };
  auto button = [&](size_t i, CGRect frame) {
    auto b = UIButton::buttonWithType(UIButtonType::System);
    b->setFrame(frame);
    b->setTitle(buttons[i], UIControlStateNormal);
    // An empty optional equals no index, so without a cancel button no title is made bold.
    if (cancel == i) b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(kButtonFontSize));
    // The handler runs long after this function has returned, so it holds its own copies of the
    // callback and the index.
    b->addTarget(bindBlock("alertButton", [onTap, i](Object*) { onTap(i); }), UIControlEventTouchUpInside);
    box->addSubview(b);
  };
  // Two buttons whose titles fit share a row, the cancel one on the left; more, or longer ones, are
  // stacked with the cancel one last. Each row lies under a hairline, as a person knows them.
  std::vector<size_t> order;
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (i != cancel) order.push_back(i);
  }
  const auto fitsHalf = [&](const std::string& text) {
    // Measured in bold for both buttons, as either may be the cancel one. In a 270-point box a
    // title may be up to 119 points wide: half of the box less 16.
    return TextMeasurer::current().widthOfLine(text, UIFont::boldSystemFontOfSize(kButtonFontSize)) <= width / 2 - 16;
  };
  const bool sideBySide = !sheet && buttons.size() == 2 && std::all_of(buttons.begin(), buttons.end(), fitsHalf);
  // Only the drawing order changes. With three buttons and cancel at index 0 the rows are 1, 2, 0,
  // and a tap on the last row still reports 0.
  if (cancel) order.insert(sideBySide ? order.begin() : order.end(), *cancel);
  if (sideBySide) {
    // At y 0 the row is the top edge of the box, where there is nothing to divide it from.
    if (y > 0) hairline(CGRectMake(0, y, width, 0.5));
    button(order[0], CGRectMake(0, y, width / 2, kRowHeight));
    button(order[1], CGRectMake(width / 2, y, width / 2, kRowHeight));
    hairline(CGRectMake(width / 2, y, 0.5, kRowHeight));
    y += kRowHeight;
  } else {
    for (size_t i : order) {
      if (y > 0) hairline(CGRectMake(0, y, width, 0.5));
      button(i, CGRectMake(0, y, width, kRowHeight));
      y += kRowHeight;
    }
  }
  // Button rows end flush with the box; without buttons the 12 points match the margin at the top.
  CGFloat height = y + (buttons.empty() ? 12 : 0);
  // A sheet rests 10 points above the bottom: three rows alone are 132 high, so on a screen 568
  // high the box starts at 426. An alert is centred.
  CGFloat top = sheet ? screen.size.height - height - 10 : (screen.size.height - height) / 2;
  box->setFrame(CGRectMake((screen.size.width - width) / 2, top, width, height));
  overlay.addSubview(box);
}

void absorbTouchesWhileLeaving(UIView& leaving) {
  // Callers run this before removing the view, because the shield needs its superview and its
  // place among the siblings. A view that is in no superview gets no shield.
  const auto host = leaving.superview();
  if (!host) return;
  // Just above the alert, so an alert shown in its stead by the delegate stays on top and takes touches.
  auto shield = makeUI<UIView>(leaving.frame());
  shield->setAutoresizingMask(leaving.autoresizingMask());
  host->insertSubviewAbove(shield, leaving.sharedAs<UIView>());
  // The scheduled block holds the shield and takes it away again once the dismissal time is over.
  RunLoop::main().scheduleAfter(kAlertDismissalDuration, [shield] { shield->removeFromSuperview(); });
}

std::vector<std::shared_ptr<AlertPresentation>> visibleAlerts() {
  std::vector<std::shared_ptr<AlertPresentation>> out;
  auto& alerts = alert::registry();
  // Alerts destroyed without being unregistered are dropped here, so the list does not keep
  // growing with dead entries.
  std::erase_if(alerts, [](const auto& w) { return w.expired(); });
  for (const auto& w : alerts) {
    if (auto a = w.lock()) out.push_back(a);
  }
  return out;
}

void registerVisibleAlert(const std::shared_ptr<AlertPresentation>& alert) {
  // Removing it first keeps an alert listed once and moves it to the end when it is shown again.
  unregisterVisibleAlert(alert.get());
  alert::registry().push_back(alert);
}

void unregisterVisibleAlert(const AlertPresentation* alert) {
  std::erase_if(alert::registry(), [alert](const auto& w) {
    auto a = w.lock();
    // Entries whose alert is gone are swept out on the same pass.
    return !a || a.get() == alert;
  });
}

}  // namespace tavi

// ---- UIAlertController

UIAlertController::UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                                     UIAlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
  // The screen under an alert stays on screen: it neither disappears nor reappears.
  setModalPresentationStyle(UIModalPresentationStyle::OverFullScreen);
  // Reads the member because the parameter has already been moved from.
  if (title_) setTitle(*title_);
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(std::optional<std::string> title,
                                                                               std::optional<std::string> message,
                                                                               UIAlertControllerStyle preferredStyle) {
  return tavi::makeUI<UIAlertController>(std::move(title), std::move(message), preferredStyle);
}

void UIAlertController::addAction(const UIAlertActionPtr& action) {
  if (!action) return;
  if (action->style() == UIAlertActionStyle::Cancel &&
      std::any_of(actions_.begin(), actions_.end(),
                  [](const auto& a) { return a->style() == UIAlertActionStyle::Cancel; })) {
    TAVI_LOG(Warning, "ui", "an alert takes one cancel action; \"" + action->title() + "\" left out");
    return;
  }
  actions_.push_back(action);
}

void UIAlertController::addTextFieldWithConfigurationHandler(const std::function<void(UITextField&)>& configure) {
  if (style_ != UIAlertControllerStyle::Alert) {
    TAVI_LOG(Warning, "ui", "text fields belong to alert-style alerts only");
    return;
  }
  auto field = tavi::makeUI<UITextField>(CGRectZero);
  // The handler runs now, not when the alert is shown; the field has no size until buildBox lays
  // it out.
  if (configure) configure(*field);
  textFields_.push_back(field);
}

std::vector<std::string> UIAlertController::buttonTitles() const {
  std::vector<std::string> titles;
  for (const auto& a : actions_) titles.push_back(a->title());
  return titles;
}

bool UIAlertController::chooseButton(const std::string& title) {
  for (const auto& a : actions_) {
    // A disabled action is passed over, so a later enabled one with the same title can still be
    // found.
    if (a->title() == title && a->isEnabled()) {
      chooseAction(a);
      return true;
    }
  }
  return false;
}

// Ignores disabled actions, actions of another alert and any choice made while an earlier one is
// still being carried out.
void UIAlertController::chooseAction(const UIAlertActionPtr& action) {
  if (!action || !action->isEnabled() || choosing_) return;
  if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return;
  choosing_ = true;
  // The alert leaves the list at once, before the dismissal has finished, so it is not offered for
  // another choice meanwhile.
  tavi::unregisterVisibleAlert(this);
  // Keeps the alert alive until the dismissal calls `finish`, even if its presenter lets go of it
  // first.
  auto self = sharedAs<UIAlertController>();
  auto finish = [self, action] {
    // Cleared before the handler runs, so a handler that shows this same alert again finds it
    // ready for a new choice.
    self->choosing_ = false;
    action->perform();
  };
  if (presentingViewController()) {
    dismissViewControllerAnimated(true, finish);
  } else {
    // An alert that was never presented has nothing to dismiss, so its action runs within the
    // call.
    finish();
  }
}

// The box is built from the actions and fields present at this moment; the index a button reports
// is the action's place in `actions_`, which buttonTitles follows.
void UIAlertController::loadView() {
  auto overlay = tavi::makeUI<UIView>(UIScreen::mainScreen().bounds());
  setView(overlay);
  std::vector<std::shared_ptr<UIView>> fields(textFields_.begin(), textFields_.end());
  // The controller owns the view and the view owns the buttons, so their handler must not own the
  // controller.
  std::weak_ptr<UIAlertController> weak = sharedAs<UIAlertController>();
  std::optional<size_t> cancel;
  for (size_t i = 0; i < actions_.size(); ++i) {
    if (actions_[i]->style() == UIAlertActionStyle::Cancel) cancel = i;
  }
  tavi::buildBox(*overlay, title_, message_, fields, buttonTitles(), cancel,
           [weak](size_t i) {
             if (auto self = weak.lock(); self && i < self->actions_.size()) self->chooseAction(self->actions_[i]);
           },
           style_ == UIAlertControllerStyle::ActionSheet);
}

void UIAlertController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  tavi::registerVisibleAlert(sharedAs<UIAlertController>());
}

void UIAlertController::viewDidDisappear(bool animated) {
  UIViewController::viewDidDisappear(animated);
  // Covers alerts dismissed without a choice; after a choice the alert is already off the list and
  // this changes nothing.
  tavi::unregisterVisibleAlert(this);
}

// ---- UIAlertView

UIAlertView::UIAlertView(std::optional<std::string> title, std::optional<std::string> message,
                         const std::shared_ptr<UIAlertViewDelegate>& delegate,
                         std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : UIView(CGRectZero), title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
  // Here the cancel button takes index 0 and the others follow from 1, unlike UIActionSheet, which
  // puts it last.
  if (cancelButtonTitle) {
    cancelIndex_ = 0;
    buttons_.push_back(*cancelButtonTitle);
  }
  for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
}

std::string UIAlertView::buttonTitleAtIndex(long index) const {
  return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<size_t>(index)] : std::string();
}

void UIAlertView::buildContent() {
  // Clears the box of an earlier showing, which dismissal leaves in place. The list is copied so
  // that removals do not disturb the loop.
  for (const auto& sub : std::vector<std::shared_ptr<UIView>>(subviews())) sub->removeFromSuperview();
  std::weak_ptr<UIAlertView> weak = sharedAs<UIAlertView>();
  tavi::buildBox(*this, title_, message_, {}, buttons_,
                 cancelIndex_ >= 0 ? std::optional<size_t>(static_cast<size_t>(cancelIndex_)) : std::nullopt,
           [weak](size_t i) {
             if (auto self = weak.lock()) self->clickButtonAtIndex(static_cast<long>(i));
           },
           false);
}

void UIAlertView::show() {
  TAVI_UI_ASSERT_MAIN();
  if (visible_) return;
  visible_ = true;
  auto window = UIApplication::sharedApplication().keyWindow();
  // Sized before the content is built, since the layout reads the bounds. Without a key window the
  // alert takes the screen's size and is listed but added to no view.
  setFrame(window ? window->bounds() : UIScreen::mainScreen().bounds());
  buildContent();
  if (window) window->addSubview(sharedAs<UIView>());
  tavi::registerVisibleAlert(sharedAs<UIAlertView>());
}

void UIAlertView::dismissWithClickedButtonIndex(long buttonIndex, bool animated) {
  if (!visible_) return;
  visible_ = false;
  // Leaving the window may drop the last reference to the alert, and the delegate still has to be
  // handed it.
  auto keep = sharedAs<UIAlertView>();
  tavi::unregisterVisibleAlert(this);
  // Has to happen while the alert is still in its superview, where the shield goes.
  if (animated) tavi::absorbTouchesWhileLeaving(*this);
  removeFromSuperview();
  if (auto d = delegate()) d->didDismissWithButtonIndex(*this, buttonIndex);
}

void UIAlertView::clickButtonAtIndex(long buttonIndex) {
  if (!visible_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
  // The delegate may release the alert while handling the click; this reference carries it through
  // to the dismissal.
  auto keep = sharedAs<UIAlertView>();
  if (auto d = delegate()) d->clickedButtonAtIndex(*this, buttonIndex);
  dismissWithClickedButtonIndex(buttonIndex, true);
}

bool UIAlertView::chooseButton(const std::string& title) {
  auto it = std::find(buttons_.begin(), buttons_.end(), title);
  // A title shared by two buttons picks the first, and nothing can be chosen before the alert is
  // shown.
  if (it == buttons_.end() || !visible_) return false;
  clickButtonAtIndex(static_cast<long>(it - buttons_.begin()));
  return true;
}

std::string UIAlertView::debugDescription() const {
  return UIView::debugDescription() + " alert \"" + title_.value_or("") + "\"";
}
