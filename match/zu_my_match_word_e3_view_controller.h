// ZUMyMatchWordE3ViewController ("我的塔维口令"): the user's own match word in five boxes, switched on
// and off after a warning (with the sounds "开音效.wav" and "关音效.mp3"), drawn anew while on, and
// shared as a link to the four targets of the share sheet while on. The word and its switch come from
// the server ("customsetting.active_match", "func_access_token_user") and stay with the screen; the
// profile is not written. A request that fails leaves the state in force, the switch's picture
// included. Interface file "ZUMyMatchWordE3ViewController". Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"
#include "match/zu_match_word_share.h"

class UIButton;
class UIImageView;
class ZUMatchWordSingleInputView;

class ZUMyMatchWordE3ViewController : public ZUBaseViewController, public ZUMatchWordShareTargets {
 public:
  ZUMyMatchWordE3ViewController();

  std::weak_ptr<UIView> matchWordInputView;
  std::weak_ptr<UIImageView> switchBgImageView;
  std::weak_ptr<UIButton> refreshButton;
  std::weak_ptr<UIButton> onButton;
  std::weak_ptr<UIButton> offButton;

  bool matchWordOpen() const { return matchWordOpen_; }
  const std::string& matchWord() const { return matchWord_; }
  std::shared_ptr<ZUMatchWordSingleInputView> box(int index) const;
  // The name of the switch's picture now ("icon_match_open" / "icon_match_close"; "" before any).
  const std::string& switchImageName() const { return switchImageName_; }

  void initDatas() override;
  void initViews() override;

  void requestMatchWordActiveStatus();
  void requestLastMatchWord();
  void renderViewsWithMatchWordActiveStatus(bool open);
  void renderMatchWord(const std::string& word);
  void actionOnMatchWord();
  void actionOffMatchWord();
  void actionRefreshMatchWord();
  void actionShare();

 private:
  void setSwitchImage(bool open);
  void requestActiveMatchWord();
  void requestCloseMatchWord();
  void requestChangeMatchWord();
  void shareTo(int target) override;

  bool matchWordOpen_ = false;
  std::string matchWord_;
  std::string switchImageName_;
};

void registerZUMyMatchWordE3ViewControllerNib();
