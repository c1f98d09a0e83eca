// The application's pull-to-refresh header and load-more footer. The header shows an arrow that
// turns over while the list is pulled far enough and a frame animation while it refreshes; the
// footer shows a grey spinner while it loads. Make them with
// tavi::RefreshComponent::make<ZUCustomRefreshHeader>(block) and add them to the list.
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/refresh_control.h"

class UIActivityIndicatorView;
class UIImageView;

class ZUCustomRefreshHeader : public tavi::RefreshHeader {
 public:
  static constexpr double kTurnDuration = 0.25;
  static constexpr double kFadeDuration = 0.4;
  static constexpr int kWaitingFrames = 22;

  using tavi::RefreshHeader::RefreshHeader;

  // Made on first read and added to the header.
  std::shared_ptr<UIImageView> arrowImageView();
  std::shared_ptr<UIImageView> waittingImageView();

  void placeSubviews() override;
  void setState(tavi::RefreshState state) override;

 private:
  std::shared_ptr<UIImageView> arrow_;
  std::shared_ptr<UIImageView> waiting_;
};

class ZUCustomPushRefreshFooter : public tavi::RefreshAutoFooter {
 public:
  static constexpr double kHeight = 50;

  using tavi::RefreshAutoFooter::RefreshAutoFooter;

  std::shared_ptr<UIActivityIndicatorView> loading() const { return loading_.lock(); }

  // While on, the footer hides itself whenever the table it serves has no rows, and a hidden
  // footer does not start loading. A scroll view that is not a table has no rows of its own, so
  // there the footer stays shown.
  void setAutomaticallyHidden(bool on);
  bool automaticallyHidden() const { return automaticallyHidden_; }

  void prepare() override;
  void placeSubviews() override;
  void setState(tavi::RefreshState state) override;
  void didMoveToSuperview() override;
  void scrollViewContentSizeDidChange(UIScrollView& scrollView) override;

 private:
  void hideWhenEmpty();

  std::weak_ptr<UIActivityIndicatorView> loading_;
  bool automaticallyHidden_ = false;
};
