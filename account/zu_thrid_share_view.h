// ZUThridShareView: the sheet a user picks a share target on (WeChat chat, WeChat Moments, QQ,
// Weibo). It covers the application delegate's window above a dimmed backdrop (tag 2016), slides in
// from below and reports the chosen target to its delegate, which shares and then calls hide.
// Targets whose application is not installed are hidden when the sheet loads; Weibo always shows.
// One sheet at a time: hide finds its backdrop by the tag. Interface file "ZUThridShareView".
// Main thread only.
#pragma once

#include <memory>

#include "account/account_routes.h"
#include "platform/ui/view.h"

class UIButton;

class ZUThridShareView : public UIView, public ZUShareSheet {
 public:
  using UIView::UIView;
  static constexpr long kBackdropTag = 2016;

  static std::shared_ptr<ZUThridShareView> create();

  std::weak_ptr<ZUThridShareViewDelegate> delegate;
  std::weak_ptr<UIView> boxView;
  std::weak_ptr<UIView> wxView;
  std::weak_ptr<UIView> wxcircleView;
  std::weak_ptr<UIView> qqView;
  std::weak_ptr<UIView> wbView;
  std::weak_ptr<UIButton> cancelButton;

  void awakeFromNib() override;
  // In place 0.3 s later (0.1 s wait, 0.2 s slide).
  void show() override;
  // Gone from the window 0.3 s later.
  void hide() override;
  void setShareDelegate(std::weak_ptr<ZUThridShareViewDelegate> shareDelegate) override { delegate = std::move(shareDelegate); }
  void actionHide();
  void actionShareUseWechatFriend();
  void actionShareUseWechatCycle();
  void actionShareUseQQ();
  void actionShareUseWeibo();
};
