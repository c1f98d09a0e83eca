// ZUMatchLocationViewController ("好友推荐"): the recommendation of friends by place, still a sketch.
// A carousel of six sample location cards (ZUMatchLocationItemView, 225 × 380), each a static map
// with the same two markers, paging one card at a time with neighbours 320 points to the side and
// 10 back; "换一批" (another batch) does nothing yet and no server is asked. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/ui/carousel_view.h"

class UIImageView;

class ZUMatchLocationItemView : public UIView {
 public:
  static constexpr CGFloat kWidth = 225;
  static constexpr CGFloat kHeight = 380;
  // The two fixed markers, longitude first.
  static constexpr const char* kMarkers = "113.1,39.8|113.5,39.6";
  static constexpr int kZoom = 10;

  using UIView::UIView;
  static std::shared_ptr<ZUMatchLocationItemView> create();

  std::weak_ptr<UIImageView> mapSnapshot;

  void awakeFromNib() override;
  // Loads the static map into mapSnapshot.
  void render();
  static std::string mapUrl();
};

class ZUMatchLocationViewController : public ZUBaseViewController,
                                      public CarouselViewDataSource,
                                      public CarouselViewDelegate {
 public:
  static constexpr CGFloat kCarouselTop = 45;
  static constexpr CGFloat kCarouselHeight = 380;
  static constexpr CGFloat kItemSpacing = 320;
  static constexpr CGFloat kItemDepth = 10;

  ZUMatchLocationViewController();
  ~ZUMatchLocationViewController() override;

  std::shared_ptr<CarouselView> carousel();
  const std::vector<std::string>& datas() const { return datas_; }

  void initDatas() override;
  void initViews() override;
  void initLayouts() override;
  // "换一批": nothing yet.
  void actionRefresh() {}

  long numberOfItemsInCarousel(CarouselView&) override;
  std::shared_ptr<UIView> carouselViewForItemAtIndex(CarouselView&, long index,
                                                     const std::shared_ptr<UIView>& reusingView) override;
  std::optional<CGFloat> carouselItemWidth(CarouselView&) override { return ZUMatchLocationItemView::kWidth; }
  std::optional<CATransform3D> carouselItemTransformForOffset(CarouselView&, CGFloat offset,
                                                              const CATransform3D& base) override;
  void carouselDidSelectItemAtIndex(CarouselView&, long index) override;
  void carouselCurrentItemIndexDidChange(CarouselView& carousel) override;

 private:
  void createSampleData();

  std::shared_ptr<CarouselView> carousel_;
  std::vector<std::string> datas_;
};

void registerZUMatchLocationViewControllerNibs();
