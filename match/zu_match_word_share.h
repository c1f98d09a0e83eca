// The share sheet of the match-word screens: a new sheet each time, answering for all four targets;
// a choice hides the sheet and shares to that target (0 WeChat chat, 1 Moments, 2 QQ, 3 Weibo).
// Main thread.
#pragma once

#include <memory>

#include "account/account_routes.h"
#include "platform/foundation/class_registry.h"

class ZUMatchWordShareTargets : public ZUThridShareViewDelegate {
 public:
  bool respondsToShareInWechatFriend() const override { return true; }
  bool respondsToShareInWechatCycle() const override { return true; }
  bool respondsToShareInQQ() const override { return true; }
  bool respondsToShareInWeibo() const override { return true; }
  void thridShareViewShouldShareInWechatFriend() override { chosen(0); }
  void thridShareViewShouldShareInWechatCycle() override { chosen(1); }
  void thridShareViewShouldShareInQQ() override { chosen(2); }
  void thridShareViewShouldShareInWeibo() override { chosen(3); }

 protected:
  // Shows a new sheet that tells `self` (this object) the choice; the sheet shown before stays.
  void openShareSheet(std::weak_ptr<ZUThridShareViewDelegate> self) {
    shareView_ = tavi::ClassRegistry::shared().createObject(kZUThridShareViewClass);
    auto* sheet = dynamic_cast<ZUShareSheet*>(shareView_.get());
    if (!sheet) return;
    sheet->setShareDelegate(std::move(self));
    sheet->show();
  }
  void hideShareSheet() {
    if (auto* sheet = dynamic_cast<ZUShareSheet*>(shareView_.get())) sheet->hide();
  }
  virtual void shareTo(int target) = 0;

 private:
  void chosen(int target) {
    hideShareSheet();
    shareTo(target);
  }

  std::shared_ptr<tavi::Object> shareView_;
};
