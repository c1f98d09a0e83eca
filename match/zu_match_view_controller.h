// ZUMatchViewController ("Match一下"): the menu of every way of matching. Face to face scans
// another user's code (the scanner presented in a navigation controller of its own); the others push
// the match word entry, same-stock matching and the nearby list. A scanned web link opens as an
// in-app page; a user id opens a stored friend's page (as another user's), the user's own page, or
// the stranger's page (a user stored only for a conversation is no friend). Interface file "ZUMatchViewController". Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"

class UIButton;

class ZUMatchViewController : public ZUBaseViewController {
 public:
  ZUMatchViewController();

  std::weak_ptr<UIButton> matchFaceBtn;
  std::weak_ptr<UIButton> matchCodeBtn;
  std::weak_ptr<UIButton> matchStockBtn;
  std::weak_ptr<UIButton> matchLocationBtn;
  // "好友推荐" under the four entries: friends recommended by place.
  std::weak_ptr<UIButton> recommendBtn;

  void initViews() override;
  void actionMatchQRCode();
  void actionMatchCode();
  void actionMatchStock();
  void actionMatchLocation();
  void actionRecommendFriends();
  // What a scan handed over: a web link or a user id.
  void handleScanResult(const std::string& text);

 private:
  void pushScreen(const std::shared_ptr<UIViewController>& screen, bool hidesBottomBar);
};

void registerZUMatchViewControllerNib();
