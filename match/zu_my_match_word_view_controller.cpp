/*
 * Asks the server for the match word switch when the screen starts, and lets each answer choose
 * the next step: switched on leads to reading the word, and an empty word leads to an activation
 * request. The word panel reports its buttons through a weak delegate, and the screen turns them
 * into requests or a share sheet. Looks, panel and profile change only when an answer without an
 * error arrives, so a failed request leaves them as they were. The profile's copy of the word is
 * the one that sharing uses.
 */
#include "match/zu_my_match_word_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "match/zu_match_common.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

using zumatch::grey;

namespace {

using Json = nlohmann::ordered_json;
// Upper limit handed to showHUD; the answer callbacks take the HUD down themselves, and do so
// before they look at the error, so a failure does not leave it up.
constexpr float kLoadingHUDDelay = 10;
// The five character labels carry the tags 100 to 104. The interface builder code below sets them,
// and updateMatchWord() and shownWord() find the labels by them, so all three places have to
// agree.
constexpr int kFirstBoxTag = 100;

}  // namespace

// ---- The word panel

std::shared_ptr<ZUMyMatchWordControlView> ZUMyMatchWordControlView::create() {
  // Loads by the name that registerZUMyMatchWordViewControllerNib() registers, so that function
  // has to run first.
  return tavi::InterfaceBuilder::loadObject<ZUMyMatchWordControlView>("ZUMyMatchWordControlView");
}

// Needs the outlets to be connected already; one that is gone is skipped.
void ZUMyMatchWordControlView::awakeFromNib() {
  UIView::awakeFromNib();
  if (auto box = boxView.lock()) box->layer().setCornerRadius(6);
  for (auto button : {changeMatchWordButton.lock(), shareMatchWordButton.lock()}) {
    // Both buttons are 40 points high, so a radius of 20 makes their ends half circles.
    if (button) button->layer().setCornerRadius(20);
  }
}

// Moves only the y of the frame: in a view 667 high the panel of 300 ends at 667 - 300 = 367. The
// block holds the panel strongly, so it lives as long as the animation needs it.
void ZUMyMatchWordControlView::showInView(const std::shared_ptr<UIView>& view, const std::string& word) {
  auto self = std::static_pointer_cast<ZUMyMatchWordControlView>(shared_from_this());
  UIView::animateWithDuration(0.3, [self, view] {
    if (!view) return;
    CGRect f = self->frame();
    f.origin.y = view->bounds().size.height - f.size.height;
    self->setFrame(f);
    view->layoutIfNeeded();
  });
  // Outside the block, so the word is stored and written to the labels without waiting for the
  // slide, and also when view is null.
  updateMatchWord(word);
}

// Stores the whole word before it looks for the labels, so matchWord is right even if the box is
// gone. With "tavi6" the tags 100 to 104 get t, a, v, i and 6. Characters after the fifth are kept
// in matchWord but have no label.
void ZUMyMatchWordControlView::updateMatchWord(const std::string& word) {
  matchWord = word;
  auto box = matchWordBox.lock();
  if (!box) return;
  // Counted in UTF-16 units because utf16Substring() cuts in the same units; the comparison below
  // keeps i inside the word.
  const size_t length = tavi::utf16Length(word);
  for (int i = 0; i < 5; ++i) {
    if (auto label = std::dynamic_pointer_cast<UILabel>(box->viewWithTag(kFirstBoxTag + i))) {
      // The empty text matters when a shorter word follows a longer one: with "abc" the labels 103
      // and 104 are cleared instead of keeping old characters.
      label->setText(static_cast<size_t>(i) < length ? tavi::utf16Substring(word, i, 1) : "");
    }
  }
}

// Reads the labels back rather than matchWord, so the result has at most what the five labels were
// given, and is empty when the box is gone.
std::string ZUMyMatchWordControlView::shownWord() const {
  std::string word;
  auto box = matchWordBox.lock();
  for (int i = 0; box && i < 5; ++i) {
    if (auto label = std::dynamic_pointer_cast<UILabel>(box->viewWithTag(kFirstBoxTag + i))) word += label->text();
  }
  return word;
}

// The counterpart of showInView(). The panel stays in its superview, ready to slide up again, and
// without a superview nothing moves.
void ZUMyMatchWordControlView::hide() {
  auto self = std::static_pointer_cast<ZUMyMatchWordControlView>(shared_from_this());
  UIView::animateWithDuration(0.3, [self] {
    auto parent = self->superview();
    if (!parent) return;
    CGRect f = self->frame();
    // For a parent 667 high this is 667 + 300 - 300 = 667, the same resting place that
    // initLayouts() gives the panel.
    f.origin.y = parent->bounds().size.height + kHeight - f.size.height;
    self->setFrame(f);
    parent->layoutIfNeeded();
  });
}

// The three actions only pass the tap on. The delegate is weak, so a tap after the screen has gone
// does nothing.
void ZUMyMatchWordControlView::actionClose() {
  if (auto d = delegate.lock()) d->myMatchWordControlViewShouldClose();
}

void ZUMyMatchWordControlView::actionChangeMatchWord() {
  if (auto d = delegate.lock()) d->myMatchWordControlViewShouldChangeMatchWord();
}

// Hands over the full stored word, not the characters read from the labels.
void ZUMyMatchWordControlView::actionShareMatchWord() {
  if (auto d = delegate.lock()) d->myMatchWordControlViewShouldShareMatchWord(matchWord);
}

// ---- The screen

ZUMyMatchWordViewController::ZUMyMatchWordViewController() : ZUBaseViewController("ZUMyMatchWordViewController") {}

// Builds the panel on first use and returns the same one afterwards. The screen owns the panel
// while the panel points back weakly, so the two don't keep each other alive. Because of
// shared_from_this() the screen must already be held by a shared_ptr, which rules out a call from
// the constructor.
std::shared_ptr<ZUMyMatchWordControlView> ZUMyMatchWordViewController::matchWordControlView() {
  if (!matchWordControlView_) {
    matchWordControlView_ = ZUMyMatchWordControlView::create();
    matchWordControlView_->delegate = std::static_pointer_cast<ZUMyMatchWordViewController>(shared_from_this());
  }
  return matchWordControlView_;
}

void ZUMyMatchWordViewController::initDatas() { requestTaViPasswdActiveStatus(); }

void ZUMyMatchWordViewController::initViews() {
  auto self = std::static_pointer_cast<ZUBaseViewController>(shared_from_this());
  UIViewControllerNavBar::setCustomTitle(*this, "我的塔维口令");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(self, &ZUBaseViewController::actionBack));
  view()->addSubview(matchWordControlView());
  // Starts with the look for "on", so the activation box does not flash up before the setting is
  // known. If the query fails, this look remains.
  updateViewWithHiddenInSomeView(true);
}

void ZUMyMatchWordViewController::initLayouts() {
  // Out of sight below the view until the word is known.
  const CGRect bounds = view()->bounds();
  // Here y equals the view's height, so showInView() has the full panel height to slide through.
  matchWordControlView()->setFrame(CGRectMake(0, bounds.size.height, bounds.size.width, ZUMyMatchWordControlView::kHeight));
}

// Switches the box, the warning and the picture together. It does not move the word panel; callers
// pair it with showInView() or hide() themselves.
void ZUMyMatchWordViewController::updateViewWithHiddenInSomeView(bool on) {
  if (auto box = activeMatchWordBox.lock()) box->setHidden(on);
  if (auto warning = warnningLogo.lock()) warning->setHidden(on);
  // Kept as a name beside the image, so that inactiveLogoName() can tell which picture is set.
  inactiveLogoName_ = on ? "icon_tavi_passwd_active" : "icon_tavi_passwd_inactive";
  if (auto logo = inactiveLogo.lock()) logo->setImage(UIImage::imageNamed(inactiveLogoName_));
}

// First step of the chain. The callback holds the screen strongly, so the screen stays alive until
// the answer has been handled.
void ZUMyMatchWordViewController::requestTaViPasswdActiveStatus() {
  ZUHintTool::tool().showHUD("", kLoadingHUDDelay, view());
  auto self = std::static_pointer_cast<ZUMyMatchWordViewController>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_user_setting_query", nullptr, Json{{"setting_key", "customsetting.active_match"}},
      [self](const ZUResult& result, const std::optional<ZUError>& error) {
        ZUHintTool::tool().hideHUDInView(self->view());
        // Neither the look nor the profile is touched, so the profile keeps the state it had
        // before.
        if (error) return;
        // Stays false when the list is missing or empty: a user without this setting counts as
        // switched off.
        bool on = false;
        if (const auto list = zumatch::dataList(zumatch::answerCopy(result), "func_user_setting_query")) {
          for (const auto& entry : *list) {
            const auto* value = tavi::jsonFind(entry, "setting_value");
            // One entry with the value 1 is enough, and a later 0 does not undo it: the values 1,
            // 0 still give on. The value is converted to an integer first, then compared.
            on = on || (value && tavi::integerValue(*value) == 1);
          }
        }
        self->updateViewWithHiddenInSomeView(on);
        ZUProfileManager::manager().setMatchWordOpen(on);
        // Runs after the look and the flag are set; when the switch is off, the word is not
        // requested at all.
        if (on) self->requestLastMatchWord();
      });
}

// Runs without a HUD, since the status answer has just removed its own. On an error the panel
// stays below the edge, although the profile already says the word is on.
void ZUMyMatchWordViewController::requestLastMatchWord() {
  auto self = std::static_pointer_cast<ZUMyMatchWordViewController>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_access_token_user", nullptr, nullptr, [self](const ZUResult& result, const std::optional<ZUError>& error) {
        if (error) return;
        const std::string word = zumatch::matchWordOf(result);
        if (word.empty()) {
          // On, but the server has no word: switch it on again to get one.
          self->requestActiveMatchWord();
          return;
        }
        self->matchWordControlView()->showInView(self->view(), word);
        ZUProfileManager::manager().setMatchWord(word);
      });
}

// Sends nothing until the alert is confirmed. The alert's callback holds the screen weakly, so an
// open alert does not keep a closed screen alive.
void ZUMyMatchWordViewController::actionActiveMatchWord() {
  std::weak_ptr<ZUMyMatchWordViewController> weak = std::static_pointer_cast<ZUMyMatchWordViewController>(shared_from_this());
  zumatch::showActiveMatchWordAlert(std::static_pointer_cast<UIViewController>(shared_from_this()), [weak] {
    if (auto self = weak.lock()) self->requestActiveMatchWord();
  });
}

// Reached in two ways: from the confirmed alert, and from requestLastMatchWord() when the server
// has no word. It therefore sets everything itself, the look as well as the panel and the profile.
void ZUMyMatchWordViewController::requestActiveMatchWord() {
  ZUHintTool::tool().showHUD("", kLoadingHUDDelay, view());
  auto self = std::static_pointer_cast<ZUMyMatchWordViewController>(shared_from_this());
  ZUHttpsRequestManager::manager().requestActiveMatchWordWithCompleteBlock(
      [self](const ZUResult& result, const std::optional<ZUError>& error) {
        ZUHintTool::tool().hideHUDInView(self->view());
        if (error) return;
        const std::string word = zumatch::matchWordOf(result);
        self->updateViewWithHiddenInSomeView(true);
        ZUProfileManager::manager().setMatchWord(word);
        self->matchWordControlView()->showInView(self->view(), word);
        // Comes after setMatchWord(), so when the switch goes from off to on, the word is in the
        // profile before the flag turns true.
        ZUProfileManager::manager().setMatchWordOpen(true);
      });
}

void ZUMyMatchWordViewController::myMatchWordControlViewShouldChangeMatchWord() { requestChangeMatchWord(); }

// Sends the same request as the activation and takes the word from its answer. The panel is
// already up and the flag already set, so only the word changes, in the profile and on the labels;
// on an error both keep the old one.
void ZUMyMatchWordViewController::requestChangeMatchWord() {
  ZUHintTool::tool().showHUD("", kLoadingHUDDelay, view());
  auto self = std::static_pointer_cast<ZUMyMatchWordViewController>(shared_from_this());
  ZUHttpsRequestManager::manager().requestActiveMatchWordWithCompleteBlock(
      [self](const ZUResult& result, const std::optional<ZUError>& error) {
        ZUHintTool::tool().hideHUDInView(self->view());
        if (error) return;
        const std::string word = zumatch::matchWordOf(result);
        ZUProfileManager::manager().setMatchWord(word);
        self->matchWordControlView()->updateMatchWord(word);
      });
}

// As with switching on, the request waits for the user to confirm.
void ZUMyMatchWordViewController::myMatchWordControlViewShouldClose() {
  std::weak_ptr<ZUMyMatchWordViewController> weak = std::static_pointer_cast<ZUMyMatchWordViewController>(shared_from_this());
  zumatch::showCloseMatchWordAlert(std::static_pointer_cast<UIViewController>(shared_from_this()), [weak] {
    if (auto self = weak.lock()) self->requestCloseMatchWord();
  });
}

// The panel stays up until the server has agreed; only then are the word, the look and the flag
// changed.
void ZUMyMatchWordViewController::requestCloseMatchWord() {
  ZUHintTool::tool().showHUD("", kLoadingHUDDelay, view());
  auto self = std::static_pointer_cast<ZUMyMatchWordViewController>(shared_from_this());
  ZUHttpsRequestManager::manager().requestCloseMatchWordWithCompleteBlock(
      [self](const ZUResult&, const std::optional<ZUError>& error) {
        ZUHintTool::tool().hideHUDInView(self->view());
        if (error) return;
        // Removes the word rather than storing an empty one, so readers of the profile get
        // nullopt.
        ZUProfileManager::manager().setMatchWord(std::nullopt);
        self->matchWordControlView()->hide();
        self->updateViewWithHiddenInSomeView(false);
        ZUProfileManager::manager().setMatchWordOpen(false);
      });
}

// The panel's word is ignored on purpose: shareTo() fetches the profile's word once a target is
// chosen.
void ZUMyMatchWordViewController::myMatchWordControlViewShouldShareMatchWord(const std::string&) {
  openShareSheet(std::static_pointer_cast<ZUMyMatchWordViewController>(shared_from_this()));
}

void ZUMyMatchWordViewController::shareTo(int target) {
  // The word the profile holds, not the panel's.
  zumatch::shareMatchWord(target, ZUProfileManager::manager().matchWord().value_or(""),
                          std::static_pointer_cast<UIViewController>(shared_from_this()));
}

// ---- The interface files

void registerZUMyMatchWordViewControllerNib() {
  // The frames follow from the screen width. At w = 375 the card is 345 wide, and the box of 270
  // starts at (345 - 270) / 2 = 37.5 inside it.
  tavi::InterfaceBuilder::registerNib("ZUMyMatchWordControlView", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto panel = tavi::makeUI<ZUMyMatchWordControlView>(CGRectMake(0, 0, w, ZUMyMatchWordControlView::kHeight));
    auto card = tavi::makeUI<UIView>(CGRectMake(15, 0, w - 30, ZUMyMatchWordControlView::kHeight - 15));
    card->setBackgroundColor(UIColor::whiteColor());
    auto close = zumatch::button(CGRectMake(w - 30 - 50, 8, 44, 30), "关闭", zumatch::pingFang(14), grey(135));
    auto caption = zumatch::label(CGRectMake(0, 30, w - 30, 22), zumatch::pingFang(15), grey(74), 1);
    caption->setText("我的塔维口令");
    auto box = tavi::makeUI<UIView>(CGRectMake((w - 30 - 270) / 2, 70, 270, 50));
    for (int i = 0; i < 5; ++i) {
      // Steps of 55 for labels 50 wide leave gaps of 5; the last one runs from 220 to 270, exactly
      // the width of the box.
      auto character = zumatch::label(CGRectMake(i * 55.0, 0, 50, 50), zumatch::pingFangSemibold(28), grey(74), 1);
      character->setTag(kFirstBoxTag + i);
      character->setBackgroundColor(zumatch::rgb(108, 211, 141, 0.68));
      box->addSubview(character);
    }
    // The 60 points are three margins of 20. At w = 375 each button is 142.5 wide: one from 20 to
    // 162.5, the other from 182.5 to 325, with 20 left to the card's edge.
    const CGFloat half = (w - 30 - 60) / 2;
    auto change = zumatch::button(CGRectMake(20, 170, half, 40), "换一个", zumatch::pingFang(15), UIColor::whiteColor());
    change->setBackgroundColor(grey(155));
    auto share = zumatch::button(CGRectMake(40 + half, 170, half, 40), "分享口令", zumatch::pingFang(15), UIColor::whiteColor());
    share->setBackgroundColor(zumatch::rgb(61, 217, 150));
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{close, caption, box, change, share}) card->addSubview(v);
    panel->addSubview(card);
    // The outlets are weak, so after this function returns only the view tree keeps these views;
    // each has to be added to it.
    panel->boxView = card;
    panel->matchWordBox = box;
    panel->changeMatchWordButton = change;
    panel->shareMatchWordButton = share;
    panel->closeButton = close;
    // The panel is its own target, so the buttons work before a delegate is set, though the taps
    // then lead nowhere.
    close->addTarget(panel, &ZUMyMatchWordControlView::actionClose, UIControlEventTouchUpInside);
    change->addTarget(panel, &ZUMyMatchWordControlView::actionChangeMatchWord, UIControlEventTouchUpInside);
    share->addTarget(panel, &ZUMyMatchWordControlView::actionShareMatchWord, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{panel};
  });
  tavi::InterfaceBuilder::registerNib("ZUMyMatchWordViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(grey(244));
    // The word panel rests just below the bottom edge; clipping keeps it from being drawn there.
    root->setClipsToBounds(true);
    // Gets no picture here, because updateViewWithHiddenInSomeView() chooses it by state. The
    // warning picture below does not change, so it is set at once.
    auto logo = tavi::makeUI<UIImageView>(CGRectMake((w - 100) / 2, 100, 100, 100));
    auto warning = tavi::makeUI<UIImageView>(CGRectMake((w - 24) / 2, 220, 24, 24));
    warning->setImage(UIImage::imageNamed("icon_tavi_passwd_inactive"));
    auto panel = tavi::makeUI<UIView>(CGRectMake(15, 260, w - 30, 170));
    panel->setBackgroundColor(UIColor::whiteColor());
    panel->layer().setCornerRadius(6);
    auto warningText = zumatch::label(CGRectMake(15, 15, w - 60, 60), zumatch::pingFang(13), grey(135), 1);
    warningText->setNumberOfLines(0);
    warningText->setText("塔维口令未开启，开启后好友输入口令即可直接添加您为好友");
    auto active = zumatch::button(CGRectMake(30, 100, w - 90, 44), "开启塔维口令", zumatch::pingFang(16), UIColor::whiteColor());
    active->setBackgroundColor(zumatch::rgb(61, 217, 150));
    active->layer().setCornerRadius(22);
    panel->addSubview(warningText);
    panel->addSubview(active);
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{logo, warning, panel}) root->addSubview(v);
    // Only an owner of this class gets outlets and the button's target; for others the plain view
    // tree is returned.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUMyMatchWordViewController>(owner)) {
      screenOwner->activeMatchWordBox = panel;
      screenOwner->inactiveLogo = logo;
      screenOwner->warnningLogo = warning;
      screenOwner->activeButton = active;
      active->addTarget(screenOwner, &ZUMyMatchWordViewController::actionActiveMatchWord, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
