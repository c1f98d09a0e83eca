/*
 * Lays two lists over the same body area and switches between them by hiding one. The nib function
 * builds the tabs, the indicator line and the empty body, and awakeFromNib puts the lists into
 * that body. A tab tap goes through its action method, which changes the index and slides the
 * line, while a tapped price level travels from the list through didSelectPriceVolumeItem to the
 * delegate.
 */
#include "stock/zu_tick_bid_view.h"

#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "platform/ui/interface_builder.h"

std::shared_ptr<ZUTickBidView> ZUTickBidView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUTickBidView>("ZUTickBidView");
}

std::shared_ptr<DnBidOfferListView> ZUTickBidView::bidOfferListView() {
  if (!bidOfferListView_) {
    bidOfferListView_ = tavi::makeUI<DnBidOfferListView>(CGRectZero);
    bidOfferListView_->setDelegate(std::dynamic_pointer_cast<DnBidOfferListViewDelegate>(shared_from_this()));
    // The delegate is a plain field with no setter to react to a change, so this is just the state
    // at creation; renderBidOffer reads it again.
    bidOfferListView_->setRowsEnabled(!delegate.expired());
  }
  return bidOfferListView_;
}

std::shared_ptr<DnTickView> ZUTickBidView::tickView() {
  if (!tickView_) {
    tickView_ = tavi::makeUI<DnTickView>(CGRectZero);
    tickView_->setBackgroundColor(UIColor::whiteColor());
  }
  return tickView_;
}

void ZUTickBidView::awakeFromNib() {
  UIView::awakeFromNib();
  // Needs bodyView to be set already, which the nib function does before it returns the root.
  if (auto body = bodyView.lock()) {
    body->addSubview(bidOfferListView());
    body->addSubview(tickView());
  }
  // Both lists fill the same area, so one has to be hidden from the start.
  setSelectedTabIndex(0);
}

void ZUTickBidView::layoutSubviews() {
  UIView::layoutSubviews();
  if (auto body = bodyView.lock()) {
    bidOfferListView()->setFrame(body->bounds());
    tickView()->setFrame(body->bounds());
  }
}

void ZUTickBidView::setSelectedTabIndex(long index) {
  selectedTabIndex_ = index;
  // 0 shows the order book and any other index shows the ticks. The indicator line is not moved
  // here; the action methods do that.
  bidOfferListView()->setHidden(index != 0);
  tickView()->setHidden(index == 0);
}

void ZUTickBidView::renderTick(const std::shared_ptr<VTTickViewModel>& tick) { tickView()->setViewModel(tick); }

void ZUTickBidView::renderBidOffer(const std::shared_ptr<VTRealtimeViewModel>& realtime) {
  // A tapped level goes to the panel's listener only: with none, the rows would be taps that do
  // nothing, so they are not offered as taps.
  bidOfferListView()->setRowsEnabled(!delegate.expired());
  bidOfferListView()->setRealtime(realtime);
  tickView()->setRealtime(realtime);
}

void ZUTickBidView::actionBidOffer(UIButton* sender) {
  setSelectedTabIndex(0);
  // The button fills its tab container and sits at x 0 inside it, so the container is passed: its
  // x is the one in the panel's coordinates.
  if (sender) updateLineFrameAtTab(sender->superview().get());
}

void ZUTickBidView::actionTick(UIButton* sender) {
  setSelectedTabIndex(1);
  if (sender) updateLineFrameAtTab(sender->superview().get());
}

void ZUTickBidView::updateLineFrameAtTab(UIView* tab) {
  auto indicator = line.lock();
  if (!indicator || !tab) return;
  CGRect frame = indicator->frame();
  // Only x changes, so the line keeps its height and width. For the second tab it goes from 0 to
  // 53, half of the 106-point panel.
  frame.origin.x = tab->frame().origin.x;
  indicator->setFrame(frame);
}

void ZUTickBidView::didSelectPriceVolumeItem(const VTPriceVolumeItem* item) {
  // The delegate takes a reference, so a null item has to stop here.
  if (!item) return;
  if (auto target = delegate.lock()) target->tickBidViewDidSelectPriceVolumeItem(*item);
}

void registerZUTickBidViewNib() {
  tavi::InterfaceBuilder::registerNib("ZUTickBidView", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat width = 106, height = 360, tabHeight = 28;
    auto root = tavi::makeUI<ZUTickBidView>(CGRectMake(0, 0, width, height));
    root->setBackgroundColor(UIColor::whiteColor());
    // Makes a tab half the panel wide, with a button filling it, adds it to the root and returns
    // the button for its outlet.
    auto tab = [&](const char* title, CGFloat x, void (ZUTickBidView::*action)(UIButton*)) {
      auto container = tavi::makeUI<UIView>(CGRectMake(x, 0, width / 2, tabHeight));
      auto button = UIButton::buttonWithType(UIButtonType::Custom);
      button->setFrame(container->bounds());
      button->setTitle(std::string(title), UIControlStateNormal);
      button->setTitleColor(UIColor::colorWithHex(0x494949), UIControlStateNormal);
      button->titleLabel()->setFont(UIFont::fontWithName("PingFangSC-Regular", 13));
      button->addTarget(root, action, UIControlEventTouchUpInside);
      container->addSubview(button);
      root->addSubview(container);
      return button;
    };
    root->bidOfferButton = tab("五档", 0, &ZUTickBidView::actionBidOffer);
    root->tickButton = tab("明细", width / 2, &ZUTickBidView::actionTick);
    auto line = tavi::makeUI<UIView>(CGRectMake(0, tabHeight - 2, width / 2, 2));
    line->setBackgroundColor(UIColor::colorWithHex(0x199fdd));
    root->addSubview(line);
    root->line = line;
    auto body = tavi::makeUI<UIView>(CGRectMake(0, tabHeight, width, height - tabHeight));
    // The body stretches with the panel when the owner gives it another height, and layoutSubviews
    // then fits both lists to it. At the built size it is 360 - 28 = 332 high.
    body->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(body);
    root->bodyView = body;
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
