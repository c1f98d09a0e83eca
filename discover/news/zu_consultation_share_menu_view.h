// ZUConsultationShareMenuView: the share menu of a channel or an article, laid into an action sheet.
// Four layouts by the apps installed: 0 "all" (WeChat, Moments, QQ, Weibo, chat friends, 250 high),
// 1 QQ, Weibo, friends; 2 WeChat, Moments, Weibo, friends; 3 Weibo, friends (the last three "other",
// 115 high). An entry runs its block when one is set. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"

class UIAlertController;
class UIButton;
class UILabel;
class UIViewController;

class ZUConsultationShareMenuView : public UIView {
 public:
  enum class Entry { WeChat, Moments, QQ, Weibo, Friends };

  using UIView::UIView;
  // The layout at `index` (0 to 3); nullptr otherwise.
  [[nodiscard]] static std::shared_ptr<ZUConsultationShareMenuView> create(long index);
  // The layout for the apps installed.
  [[nodiscard]] static long indexFor(bool wechatInstalled, bool qqInstalled);

  std::vector<Entry> entries;
  std::vector<std::weak_ptr<UIButton>> entryButtons;
  std::vector<std::weak_ptr<UILabel>> entryLabels;
  std::weak_ptr<UIAlertController> alertVC;
  std::function<void()> weChatButtonActionBlock, circleOfFriendButtonActionBlock, shareQQButtonActionBlock,
      microBlogButtonActionBlock, matchFriendButtonActionBlock;

  // A new sheet with the menu on it, presented from `controller`: `size` "all" or "other".
  void creatShareViewMenu(UIViewController& controller, const std::string& size);
  void actionEntry(UIButton* button);
  // Four entries a line across the menu's own width: the sheet it goes on is narrower than the
  // screen the interface file was built for.
  void layoutSubviews() override;
};

void registerShareMenuNib();
