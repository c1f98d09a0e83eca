/*
 * Shows and stops a spinner on a view, remembering the latest one per view in a table beside the
 * view instead of in a field of it. Showing stores the new spinner, adds and centres it, starts it
 * and schedules a stop. Hiding, by hand or by that timer, looks the spinner up in the table, so it
 * acts on whichever is stored at that moment.
 */
#include "app/uiview_indicator.h"

#include "app/view_associations.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/simple_controls.h"

namespace {

// One table for the whole program, built on first use.
tavi::ViewAssociations<std::shared_ptr<UIActivityIndicatorView>>& indicators() {
  static tavi::ViewAssociations<std::shared_ptr<UIActivityIndicatorView>> table;
  return table;
}

}  // namespace

std::shared_ptr<UIActivityIndicatorView> UIViewIndicator::createIndicatorView() {
  auto indicator = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
  // Hiding relies on this setting: hideWaittingIndicator merely stops the animation.
  indicator->setHidesWhenStopped(true);
  indicator->setColor(UIColor::lightGrayColor());
  return indicator;
}

void UIViewIndicator::showWaittingIndicator(const std::shared_ptr<UIView>& view) {
  if (!view) return;
  auto indicator = createIndicatorView();
  setWaitingIndicatorView(view, indicator);
  view->addSubview(indicator);
  view->bringSubviewToFront(indicator);
  std::weak_ptr<UIView> weakView = view;
  tavi::makeConstraints(indicator, [weakView](tavi::ConstraintMaker& make) {
    if (auto strong = weakView.lock()) make.center().equalTo(strong);
  });
  indicator->startAnimating();
  tavi::dispatchAfter(kAutoStop, [view] { hideWaittingIndicator(view); });
}

void UIViewIndicator::hideWaittingIndicator(const std::shared_ptr<UIView>& view) {
  if (!view) return;
  if (auto indicator = waitingIndicatorView(*view)) indicator->stopAnimating();
}

std::shared_ptr<UIActivityIndicatorView> UIViewIndicator::waitingIndicatorView(const UIView& view) {
  auto found = indicators().get(view);
  // No entry for the view gives nullptr, which callers have to test.
  return found ? *found : nullptr;
}

void UIViewIndicator::setWaitingIndicatorView(const std::shared_ptr<UIView>& view,
                                              std::shared_ptr<UIActivityIndicatorView> indicator) {
  if (view) indicators().set(view, std::move(indicator));
}
