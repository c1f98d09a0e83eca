/*
 * Runs the screen on which users see their five-character word, switch it on or off, replace it
 * and share it. Loading is a chain: the answer about the setting fixes matchWordOpen_, then
 * requests the word and draws the switch. Later actions send a request whose answer updates the
 * state and redraws it through the two render methods. matchWordOpen_ holds the last state known
 * from the server, while the switch picture runs ahead of it between the user's confirmation and
 * the answer. Request callbacks keep the screen alive until they are answered; the alert callbacks
 * hold it weakly.
 */
#include "match/zu_my_match_word_e3_view_controller.h"

#include <nlohmann/json.hpp>

#include "api/zu_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "match/zu_match_common.h"
#include "match/zu_match_word_views.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;
namespace zu_my_match_word_e3_view_controller {
constexpr float kLoadingHUDDelay = 10;
// Box i carries the tag 100 + i, so 100 to 104; the interface file sets the tags and box()
// searches for them. The base must not be 0, the default tag in UIKit, or a search could return
// the row itself.
constexpr int kFirstBoxTag = 100;
}  // namespace zu_my_match_word_e3_view_controller

}  // namespace

// The name has to match the one registered for the interface file at the end.
ZUMyMatchWordE3ViewController::ZUMyMatchWordE3ViewController() : ZUBaseViewController("ZUMyMatchWordE3ViewController") {}

// Takes 0 to 4. The result is null when the row is gone, no view has the tag or the view is of
// another class, so callers test it.
std::shared_ptr<ZUMatchWordSingleInputView> ZUMyMatchWordE3ViewController::box(int index) const {
  auto row = matchWordInputView.lock();
  return row ? std::dynamic_pointer_cast<ZUMatchWordSingleInputView>(
                   row->viewWithTag(zu_my_match_word_e3_view_controller::kFirstBoxTag + index))
             : nullptr;
}

void ZUMyMatchWordE3ViewController::initDatas() { requestMatchWordActiveStatus(); }

void ZUMyMatchWordE3ViewController::initViews() {
  // shared_from_this needs a screen already owned by a shared_ptr, so this can't move into the
  // constructor.
  auto self = std::static_pointer_cast<ZUBaseViewController>(shared_from_this());
  UIViewControllerNavBar::setCustomTitle(*this, "我的塔维口令");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(self, &ZUBaseViewController::actionBack));
}

// ---- Reading the switch and the word

void ZUMyMatchWordE3ViewController::requestMatchWordActiveStatus() {
  ZUHintTool::tool().showHUD("", zu_my_match_word_e3_view_controller::kLoadingHUDDelay, view());
  auto self = std::static_pointer_cast<ZUMyMatchWordE3ViewController>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_user_setting_query", nullptr, Json{{"setting_key", "customsetting.active_match"}},
      [self](const ZUResult& result, const std::optional<ZUError>& error) {
        // Hidden before the error check, so that the loading display goes away after a failure
        // too.
        ZUHintTool::tool().hideHUDInView(self->view());
        // A failure ends the chain: the word isn't requested and nothing is drawn, so on a new
        // screen switchImageName() stays empty.
        if (error) return;
        const auto list = zumatch::dataList(zumatch::answerCopy(result), "func_user_setting_query");
        // An empty list leaves matchWordOpen_ as it was, false on a new screen. An entry without
        // "setting_value", or with a number other than 1, sets it to false.
        if (list && !list->empty()) {
          const auto* value = tavi::jsonFind((*list)[0], "setting_value");
          self->matchWordOpen_ = value && tavi::integerValue(*value) == 1;
        }
        // Must follow the assignment above, because renderMatchWord takes the colour of the boxes
        // from matchWordOpen_.
        self->requestLastMatchWord();
        self->renderViewsWithMatchWordActiveStatus(self->matchWordOpen_);
      });
}

void ZUMyMatchWordE3ViewController::requestLastMatchWord() {
  auto self = std::static_pointer_cast<ZUMyMatchWordE3ViewController>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_access_token_user", nullptr, nullptr, [self](const ZUResult& result, const std::optional<ZUError>& error) {
        // An error or an empty word changes nothing, neither matchWord_ nor the boxes, and the
        // user gets no message from here.
        if (error) return;
        const std::string word = zumatch::matchWordOf(result);
        if (word.empty()) return;
        self->matchWord_ = word;
        self->renderMatchWord(word);
      });
}

// ---- Drawing

void ZUMyMatchWordE3ViewController::setSwitchImage(bool open) {
  // The name is kept even when the image view is gone, so switchImageName() still tells which
  // picture was last chosen.
  switchImageName_ = open ? "icon_match_open" : "icon_match_close";
  if (auto image = switchBgImageView.lock()) image->setImage(UIImage::imageNamed(switchImageName_));
}

void ZUMyMatchWordE3ViewController::renderViewsWithMatchWordActiveStatus(bool open) {
  setSwitchImage(open);
  if (auto refresh = refreshButton.lock()) refresh->setEnabled(open);
  // Removed first whatever the state, because this method runs again after each switch and each
  // new word; otherwise share buttons would pile up.
  UIViewControllerNavBar::removeRightBarButton(*this);
  if (open) {
    auto self = std::static_pointer_cast<ZUMyMatchWordE3ViewController>(shared_from_this());
    UIViewControllerNavBar::addRightBarButtonItem(*this, UIImage::imageNamed("icon_share"),
                                                  tavi::bindAction(self, &ZUMyMatchWordE3ViewController::actionShare));
  }
  for (int i = 0; i < 5; ++i) {
    // The colour follows matchWordOpen_ and not the parameter, so a caller has to update the
    // member before calling.
    if (auto b = box(i)) b->setStatus(matchWordOpen_ ? 1 : 0);
  }
}

void ZUMyMatchWordE3ViewController::renderMatchWord(const std::string& word) {
  // Counts UTF-16 units: "tavi6" has 5 and is drawn, and five Chinese characters would be too
  // despite their 15 bytes. With another length the boxes keep their former text.
  if (tavi::utf16Length(word) != 5) return;
  for (int i = 0; i < 5; ++i) {
    if (auto b = box(i)) {
      // One unit per box: for "tavi6", box 0 gets "t" and box 4 gets "6".
      b->setText(tavi::utf16Substring(word, i, 1));
      b->setStatus(matchWordOpen_ ? 1 : 0);
    }
  }
}

// ---- Switching

void ZUMyMatchWordE3ViewController::actionOnMatchWord() {
  if (matchWordOpen_) return;
  // The alert may outlast the screen. With a weak pointer it doesn't keep the screen alive, and a
  // choice made after the screen is gone sends nothing.
  std::weak_ptr<ZUMyMatchWordE3ViewController> weak = std::static_pointer_cast<ZUMyMatchWordE3ViewController>(shared_from_this());
  zumatch::showActiveMatchWordAlert(std::static_pointer_cast<UIViewController>(shared_from_this()), [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Only the picture moves now. matchWordOpen_ stays false until the server agrees, which is
    // what lets a failed request restore the picture.
    self->setSwitchImage(true);
    self->requestActiveMatchWord();
  });
}

void ZUMyMatchWordE3ViewController::actionOffMatchWord() {
  // The mirror of actionOnMatchWord: the warning appears only while the word is on.
  if (!matchWordOpen_) return;
  std::weak_ptr<ZUMyMatchWordE3ViewController> weak = std::static_pointer_cast<ZUMyMatchWordE3ViewController>(shared_from_this());
  zumatch::showCloseMatchWordAlert(std::static_pointer_cast<UIViewController>(shared_from_this()), [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->setSwitchImage(false);
    self->requestCloseMatchWord();
  });
}

void ZUMyMatchWordE3ViewController::requestActiveMatchWord() {
  // Played on confirmation, before the request is sent, so a switch that then fails has sounded as
  // well.
  zumatch::playSoundEffect("开音效.wav");
  ZUHintTool::tool().showHUD("", zu_my_match_word_e3_view_controller::kLoadingHUDDelay, view());
  auto self = std::static_pointer_cast<ZUMyMatchWordE3ViewController>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_active_match_word", nullptr, nullptr, [self](const ZUResult& result, const std::optional<ZUError>& error) {
        ZUHintTool::tool().hideHUDInView(self->view());
        if (error) {
          // The picture goes back to the state still in force.
          self->setSwitchImage(self->matchWordOpen_);
          return;
        }
        // Set before both render calls, which read it for the colour of the boxes.
        self->matchWordOpen_ = true;
        self->renderViewsWithMatchWordActiveStatus(true);
        self->matchWord_ = zumatch::matchWordOf(result);
        self->renderMatchWord(self->matchWord_);
      });
}

void ZUMyMatchWordE3ViewController::requestCloseMatchWord() {
  zumatch::playSoundEffect("关音效.mp3");
  ZUHintTool::tool().showHUD("", zu_my_match_word_e3_view_controller::kLoadingHUDDelay, view());
  auto self = std::static_pointer_cast<ZUMyMatchWordE3ViewController>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_close_match_word", nullptr, nullptr, [self](const ZUResult&, const std::optional<ZUError>& error) {
        ZUHintTool::tool().hideHUDInView(self->view());
        if (error) {
          self->setSwitchImage(self->matchWordOpen_);
          return;
        }
        // matchWord_ and the characters stay; the boxes turn grey, refreshing is disabled and the
        // share button goes.
        self->matchWordOpen_ = false;
        self->renderViewsWithMatchWordActiveStatus(false);
      });
}

void ZUMyMatchWordE3ViewController::actionRefreshMatchWord() { requestChangeMatchWord(); }

void ZUMyMatchWordE3ViewController::requestChangeMatchWord() {
  ZUHintTool::tool().showHUD("", zu_my_match_word_e3_view_controller::kLoadingHUDDelay, view());
  auto self = std::static_pointer_cast<ZUMyMatchWordE3ViewController>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_change_match_word", nullptr, nullptr, [self](const ZUResult& result, const std::optional<ZUError>& error) {
        ZUHintTool::tool().hideHUDInView(self->view());
        // The old word stays in place. The switch picture needs no reset, since this action hasn't
        // moved it.
        if (error) return;
        // The refresh button is enabled only while the word is on, so true agrees with
        // matchWordOpen_ when the request came from a tap.
        self->renderViewsWithMatchWordActiveStatus(true);
        self->matchWord_ = zumatch::matchWordOf(result);
        self->renderMatchWord(self->matchWord_);
      });
}

// ---- Sharing

void ZUMyMatchWordE3ViewController::actionShare() {
  // Closes a sheet left from an earlier tap before the next one opens, so two are not shown
  // together.
  hideShareSheet();
  openShareSheet(std::static_pointer_cast<ZUMyMatchWordE3ViewController>(shared_from_this()));
}

void ZUMyMatchWordE3ViewController::shareTo(int target) {
  // The word is passed on as held, even if empty; there is no check for it at this point.
  zumatch::shareMatchWord(target, matchWord_, std::static_pointer_cast<UIViewController>(shared_from_this()));
}

// ---- The interface file

void registerZUMyMatchWordE3ViewControllerNib() {
  // Registers the card's file as well, so one call covers both. The boxes below are constructed
  // directly rather than loaded by name.
  registerZUMatchWordViewsNibs();
  tavi::InterfaceBuilder::registerNib("ZUMyMatchWordE3ViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(zumatch::grey(244));
    auto heading = zumatch::label(CGRectMake(0, 100, w, 24), zumatch::pingFang(17), zumatch::grey(74), 1);
    heading->setText("我的塔维口令");
    // Five boxes of 50 at steps of 60 leave gaps of 10; the last runs from 240 to 290, exactly the
    // width of the row.
    auto row = tavi::makeUI<UIView>(CGRectMake((w - 290) / 2, 140, 290, 56));
    for (int i = 0; i < 5; ++i) {
      auto box = tavi::makeUI<ZUMatchWordSingleInputView>(CGRectMake(i * 60.0, 0, 50, 56));
      box->setTag(zu_my_match_word_e3_view_controller::kFirstBoxTag + i);
      row->addSubview(box);
    }
    auto refresh = zumatch::button(CGRectMake((w - 120) / 2, 214, 120, 30), "换一个", zumatch::pingFang(14), zumatch::grey(74));
    refresh->setTitleColor(zumatch::grey(190), UIControlStateDisabled);
    // The switch: its picture with a touch area on each half.
    auto switchImage = tavi::makeUI<UIImageView>(CGRectMake((w - 120) / 2, 280, 120, 44));
    // At a width of 375 the picture spans 127.5 to 247.5; this button takes the part up to 187.5
    // and the next one the rest.
    auto on = tavi::makeUI<UIButton>(CGRectMake((w - 120) / 2, 280, 60, 44));
    auto off = tavi::makeUI<UIButton>(CGRectMake(w / 2, 280, 60, 44));
    auto caption = zumatch::label(CGRectMake(30, 340, w - 60, 60), zumatch::pingFang(13), zumatch::grey(135), 1);
    caption->setNumberOfLines(0);
    caption->setText("开启后，好友输入您的塔维口令即可直接添加您为好友");
    // The order matters: the two clear buttons come after the picture, so they lie above it and
    // receive the touches.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{heading, row, refresh, switchImage, on, off, caption}) root->addSubview(v);
    // With an owner of another class the views are still built and returned, but no outlet or
    // action is connected.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUMyMatchWordE3ViewController>(owner)) {
      using S = ZUMyMatchWordE3ViewController;
      screenOwner->matchWordInputView = row;
      screenOwner->switchBgImageView = switchImage;
      screenOwner->refreshButton = refresh;
      screenOwner->onButton = on;
      screenOwner->offButton = off;
      refresh->addTarget(screenOwner, &S::actionRefreshMatchWord, UIControlEventTouchUpInside);
      on->addTarget(screenOwner, &S::actionOnMatchWord, UIControlEventTouchUpInside);
      off->addTarget(screenOwner, &S::actionOffMatchWord, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
