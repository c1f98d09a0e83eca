/*
 * Shows a carousel of map cards, one for each placeholder string in a list whose texts the cards
 * do not use. initDatas fills the list, initViews adds the carousel and initLayouts places and
 * reloads it, so the first two must come before the third. The carousel then calls back into the
 * controller for the count, the cards and their transforms. Cards come from the builder registered
 * at the end, which must be in place before the first card is wanted.
 */
#include "match/zu_match_location_view_controller.h"

#include <cmath>

#include "app/uiviewcontroller_navbar.h"
#include "match/zu_match_common.h"
#include "platform/foundation/log.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/window.h"

// ---- A card

std::shared_ptr<ZUMatchLocationItemView> ZUMatchLocationItemView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMatchLocationItemView>("ZUMatchLocationItemView");
}

// Clipping is needed as well as the radius, since the map is a subview filling the card and would
// otherwise cover the rounded corners.
void ZUMatchLocationItemView::awakeFromNib() {
  UIView::awakeFromNib();
  layer().setCornerRadius(6);
  setClipsToBounds(true);
}

std::string ZUMatchLocationItemView::mapUrl() { return zumatch::staticMapUrl(kMarkers, kZoom); }

// Does nothing if the map view is gone; the card holds it only weakly and the view tree owns it.
void ZUMatchLocationItemView::render() {
  if (auto map = mapSnapshot.lock()) tavi::setImageWithURL(map, mapUrl(), nullptr);
}

// ---- The screen

ZUMatchLocationViewController::ZUMatchLocationViewController() : ZUBaseViewController("ZUMatchLocationViewController") {}
ZUMatchLocationViewController::~ZUMatchLocationViewController() = default;

// Built on first use, because the controller passes itself as a shared pointer for both callback
// roles and that is not available in its constructor. Later calls return the same carousel.
std::shared_ptr<CarouselView> ZUMatchLocationViewController::carousel() {
  if (!carousel_) {
    auto self = sharedAs<ZUMatchLocationViewController>();
    carousel_ = zumatch::cardCarousel(self, self);
  }
  return carousel_;
}

void ZUMatchLocationViewController::initDatas() { createSampleData(); }

// Clearing first keeps the count at six, "item 0" to "item 5", however often this runs.
void ZUMatchLocationViewController::createSampleData() {
  datas_.clear();
  for (int i = 0; i < 6; ++i) datas_.push_back("item " + std::to_string(i));
}

void ZUMatchLocationViewController::initViews() {
  setTitle("好友推荐");
  view()->setBackgroundColor(zumatch::grey(244));
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  UIViewControllerNavBar::addRightBarButtonItem(
      *this, nullptr, std::string("换一批"), UIFont::systemFontOfSize(16), zumatch::grey(117),
      tavi::bindAction(sharedAs<ZUMatchLocationViewController>(), &ZUMatchLocationViewController::actionRefresh));
  // The carousel must be in the view before initLayouts ties its edges to that view, as
  // constraints need a common ancestor.
  view()->addSubview(carousel());
}

void ZUMatchLocationViewController::initLayouts() {
  // Measured from below the navigation bar, which this platform's screens reach under.
  std::weak_ptr<UIView> weakView = view();
  auto guide = tavi::topLayoutGuide(sharedAs<UIViewController>());
  // The view is captured weakly so that the block does not keep it alive; if it has gone, no
  // constraints are made.
  tavi::makeConstraints(carousel(), [weakView, guide](tavi::ConstraintMaker& make) {
    auto v = weakView.lock();
    if (!v) return;
    make.top().equalTo(tavi::anchor(guide, NSLayoutAttribute::Bottom)).offset(kCarouselTop);
    make.left().right().equalTo(v);
    make.height().equalTo(kCarouselHeight);
  });
  carousel()->reloadData();
}

long ZUMatchLocationViewController::numberOfItemsInCarousel(CarouselView&) { return static_cast<long>(datas_.size()); }

// A reused view is kept if it is a location card; a null or different view leads to a new one. The
// index plays no part, since every card shows the same map.
std::shared_ptr<UIView> ZUMatchLocationViewController::carouselViewForItemAtIndex(CarouselView&, long,
                                                                                  const std::shared_ptr<UIView>& reusingView) {
  auto card = std::dynamic_pointer_cast<ZUMatchLocationItemView>(reusingView);
  if (!card) {
    card = ZUMatchLocationItemView::create();
    if (!card) return nullptr;
    card->setFrame(CGRectMake(0, 0, ZUMatchLocationItemView::kWidth, ZUMatchLocationItemView::kHeight));
  }
  card->render();
  return card;
}

std::optional<CATransform3D> ZUMatchLocationViewController::carouselItemTransformForOffset(CarouselView&, CGFloat offset,
                                                                                           const CATransform3D& base) {
  // Offset counts cards from the centre one. At 1 the card moves 320 right and 10 back, at −0.5 it
  // moves 160 left and 5 back; the absolute value makes both sides recede.
  return CATransform3DTranslate(base, offset * kItemSpacing, 0, -std::fabs(offset * kItemDepth));
}

void ZUMatchLocationViewController::carouselDidSelectItemAtIndex(CarouselView&, long index) {
  tavi::logMessage(tavi::LogLevel::Info, "Match", "Tapped view number: " + std::to_string(index));
}

void ZUMatchLocationViewController::carouselCurrentItemIndexDidChange(CarouselView& view) {
  tavi::logMessage(tavi::LogLevel::Info, "Match", "Index: " + std::to_string(view.currentItemIndex()));
}

// ---- The interface file

void registerZUMatchLocationViewControllerNibs() {
  // The name must match the one create() loads.
  tavi::InterfaceBuilder::registerNib("ZUMatchLocationItemView", [](const std::shared_ptr<UIResponder>&) {
    using V = ZUMatchLocationItemView;
    auto card = tavi::makeUI<V>(CGRectMake(0, 0, V::kWidth, V::kHeight));
    card->setBackgroundColor(UIColor::whiteColor());
    auto map = tavi::makeUI<UIImageView>(card->bounds());
    map->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The whole picture, stretched to the card, so both markers stay in sight.
    map->setContentMode(UIViewContentMode::ScaleToFill);
    map->setClipsToBounds(true);
    card->addSubview(map);
    // The weak link stays valid after this function returns because the card, as superview, now
    // owns the map.
    card->mapSnapshot = map;
    return std::vector<std::shared_ptr<tavi::Object>>{card};
  });
}
