// ZUStockDetailFriendTradeInfoView: the one-line block of a stock's trend page saying which friend
// traded the stock lately and how many friends bought and sold it. A tap runs the tap block. An
// empty or missing list changes nothing (the page hides the block). Main thread only; loaded from
// its interface file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

class UIGestureRecognizer;

class ZUStockDetailFriendTradeInfoView : public UIView {
 public:
  // Distinct friends are looked for among the first records only.
  static constexpr size_t kDistinctScan = 501;

  using UIView::UIView;
  static std::shared_ptr<ZUStockDetailFriendTradeInfoView> create();
  void awakeFromNib() override;
  void layoutSubviews() override;

  void renderFriendTransfer(const std::shared_ptr<const nlohmann::ordered_json>& records);
  std::function<void()> tapBlock;
  void actionTap(UIGestureRecognizer* recognizer);

  // The avatar address of the friend shown; the image view shows "icon_avatar_default" until the
  // image has come (and keeps it when none comes).
  std::string avatarURL;

  std::weak_ptr<UIImageView> avatarImageView;
  std::weak_ptr<UILabel> nicknameLabel;
  std::weak_ptr<UILabel> transferInfoLabel;
};

void registerZUStockDetailFriendTradeInfoViewNib();
