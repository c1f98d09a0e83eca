// ZUMyMatchWordViewController ("我的塔维口令"), the older screen of the own match word, opened from the
// match code entry. While the word is off it shows the activation panel and a warning; while on, the
// word panel (ZUMyMatchWordControlView) slides up from below with the word, a new word, share and off.
// The switch and the word go to the profile (matchWordOpen, matchWord) with every successful answer,
// so other screens see the last state; a word switched on without a word on the server is switched on
// again by the screen itself. Interface files "ZUMyMatchWordViewController" and
// "ZUMyMatchWordControlView". Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"
#include "match/zu_match_word_share.h"

class UIButton;
class UIImageView;
class UILabel;

class ZUMyMatchWordControlViewDelegate {
 public:
  virtual ~ZUMyMatchWordControlViewDelegate() = default;
  virtual void myMatchWordControlViewShouldChangeMatchWord() = 0;
  virtual void myMatchWordControlViewShouldClose() = 0;
  virtual void myMatchWordControlViewShouldShareMatchWord(const std::string& matchWord) = 0;
};

class ZUMyMatchWordControlView : public UIView {
 public:
  static constexpr CGFloat kHeight = 300;
  using UIView::UIView;
  static std::shared_ptr<ZUMyMatchWordControlView> create();

  std::weak_ptr<UIView> boxView;
  std::weak_ptr<UIView> matchWordBox;
  std::weak_ptr<UIButton> changeMatchWordButton;
  std::weak_ptr<UIButton> shareMatchWordButton;
  std::weak_ptr<UIButton> closeButton;
  std::string matchWord;
  std::weak_ptr<ZUMyMatchWordControlViewDelegate> delegate;

  void awakeFromNib() override;
  // Slides up over 0.3 s until its bottom is the view's bottom, then shows the word.
  void showInView(const std::shared_ptr<UIView>& view, const std::string& word);
  // Character i of the word (as it comes) in the view of tag 100 + i; a shorter word leaves the
  // rest empty.
  void updateMatchWord(const std::string& word);
  // Slides down over 0.3 s until it is 300 points below its superview's bottom; it stays there.
  void hide();
  // The characters the five views show.
  std::string shownWord() const;
  void actionClose();
  void actionChangeMatchWord();
  void actionShareMatchWord();
};

class ZUMyMatchWordViewController : public ZUBaseViewController,
                                    public ZUMyMatchWordControlViewDelegate,
                                    public ZUMatchWordShareTargets {
 public:
  ZUMyMatchWordViewController();

  std::weak_ptr<UIView> activeMatchWordBox;
  std::weak_ptr<UIImageView> inactiveLogo;
  std::weak_ptr<UIImageView> warnningLogo;
  std::weak_ptr<UIButton> activeButton;

  std::shared_ptr<ZUMyMatchWordControlView> matchWordControlView();
  // The name of the state picture now ("icon_tavi_passwd_active" / "icon_tavi_passwd_inactive").
  const std::string& inactiveLogoName() const { return inactiveLogoName_; }

  void initDatas() override;
  void initViews() override;
  void initLayouts() override;

  void requestTaViPasswdActiveStatus();
  void requestLastMatchWord();
  void updateViewWithHiddenInSomeView(bool on);
  void actionActiveMatchWord();

  void myMatchWordControlViewShouldChangeMatchWord() override;
  void myMatchWordControlViewShouldClose() override;
  void myMatchWordControlViewShouldShareMatchWord(const std::string& matchWord) override;

 private:
  void requestActiveMatchWord();
  void requestChangeMatchWord();
  void requestCloseMatchWord();
  void shareTo(int target) override;

  std::shared_ptr<ZUMyMatchWordControlView> matchWordControlView_;
  std::string inactiveLogoName_;
};

void registerZUMyMatchWordViewControllerNib();
