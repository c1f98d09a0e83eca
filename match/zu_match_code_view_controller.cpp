/*
 * Turns edits of one hidden text field into a five-character word, asks the server who owns it,
 * and adds that user once the card's OK is tapped. Each accepted edit passes through
 * shouldChangeCharactersInRange, which keeps the boxes, the Match button and matchCode_ in step.
 * actionMatch then creates a card and a lookup together; the answer fills targetUserDict_ and
 * targetUserId_ before the card appears, and requestAddFriend reads them after a successful add.
 * tipView_ is both the current card and the mark by which a late answer is recognised as outdated.
 * The two views are built in code by the functions registered at the end, so that registration has
 * to come before either is loaded.
 */
#include "match/zu_match_code_view_controller.h"

#include <nlohmann/json.hpp>

#include "api/zu_https_request_manager.h"
#include "app/uiimage_create.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/text.h"
#include "match/zu_match_common.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

using zumatch::grey;

namespace {

using Json = nlohmann::ordered_json;
// Sets the number of boxes, the longest word an edit may leave and the exact length Match asks
// for, so the three change together. The row's width in the interface builder is a separate number
// and would have to follow.
constexpr size_t kWordLength = 5;
namespace zu_match_code_view_controller {
// The builder tags the boxes from this number upwards and box() finds them by the same sum, so box
// 2 is the view tagged 102.
constexpr int kFirstBoxTag = 100;
constexpr float kHintDelay = 1;
}  // namespace zu_match_code_view_controller
// The screens only this one opens.
constexpr const char* kNearbyPeopleClass = "ZUNearbyPeopleViewController";
constexpr const char* kMyMatchWordClass = "ZUMyMatchWordViewController";

}  // namespace

// ---- The card

std::shared_ptr<ZUMatchCodeTipView> ZUMatchCodeTipView::create() {
  // The name has to equal the one given to registerNib below, which is how the builder is found.
  return tavi::InterfaceBuilder::loadObject<ZUMatchCodeTipView>("ZUMatchCodeTipView");
}

// Works on outlets the builder has already set; a button that is missing is skipped.
void ZUMatchCodeTipView::awakeFromNib() {
  UIView::awakeFromNib();
  layer().setCornerRadius(6);
  setClipsToBounds(true);
  for (auto button : {cancelButton.lock(), okButton.lock()}) {
    if (button) zumatch::border(*button, grey(74), 1, 15);
  }
}

// Without an application window it returns before anything is added, so no backdrop is left behind
// without a card.
void ZUMatchCodeTipView::showWithUserInfoDict(const nlohmann::ordered_json& user) {
  auto window = zumatch::applicationWindow();
  if (!window) return;
  auto backdrop = zumatch::addWindowBackdrop(0);
  // Kept so that hide() can fade and remove this same backdrop. The reference is weak because the
  // window's view tree owns it.
  backdrop_ = backdrop;
  // The card is added after the backdrop and therefore lies above it.
  window->addSubview(std::static_pointer_cast<UIView>(shared_from_this()));
  const CGRect bounds = window->bounds();
  // Half of the space left over on each axis goes before the card: in a window 375 wide, (375 -
  // 267) / 2 puts its left edge at 54.
  setFrame(CGRectMake((bounds.size.width - 267) / 2, (bounds.size.height - 224) / 2, 267, 224));
  // hide() leaves the card at alpha 0, so a card shown again has to be made opaque here.
  setAlpha(1);
  UIView::animateWithDuration(0.2, [backdrop] {
    if (backdrop) backdrop->setAlpha(1);
  });
  if (auto avatar = avatarImageView.lock())
    tavi::setImageWithURL(avatar, tavi::stringValue(user, "user_avatar"),
                          UIImage::imageNamed("icon_avatar_default"));
  if (auto name = nameLabel.lock()) name->setText(tavi::stringValue(user, "nick_name"));
  // The card has one line for the profile, so line breaks are folded first: "a\nb" reads "a b".
  if (auto profile = profileLabel.lock()) profile->setText(tavi::oneLine(tavi::stringValue(user, "profile")));
}

void ZUMatchCodeTipView::hide() {
  // The strong reference is captured by both blocks below. It keeps the card alive through the
  // fade even when actionMatch has already put another card in tipView_.
  auto self = std::static_pointer_cast<ZUMatchCodeTipView>(std::static_pointer_cast<UIView>(shared_from_this()));
  auto backdrop = backdrop_.lock();
  UIView::animateWithDuration(
      0.3,
      [self, backdrop] {
        if (backdrop) backdrop->setAlpha(0);
        self->setAlpha(0);
      },
      [self, backdrop](bool) {
        if (backdrop) backdrop->removeFromSuperview();
        self->removeFromSuperview();
      });
}

// The card does not close itself here. The screen hides it when the add succeeds and leaves it up
// when the add fails.
void ZUMatchCodeTipView::actionOk() {
  if (tapOkBlock) tapOkBlock();
}

// Only the views go away: the screen's tipView_ still points at this card, which is why
// actionMatch looks at superview() and not just at the pointer.
void ZUMatchCodeTipView::actionCancel() { hide(); }

// ---- The screen

ZUMatchCodeViewController::ZUMatchCodeViewController() : ZUBaseViewController("ZUMatchCodeViewController") {}
ZUMatchCodeViewController::~ZUMatchCodeViewController() = default;

// Gives null when the row is not loaded, when no view has the tag, or when that view is not a text
// field, so callers in this file test the result.
std::shared_ptr<UITextField> ZUMatchCodeViewController::box(int index) const {
  auto row = inputBoxView.lock();
  return row ? std::dynamic_pointer_cast<UITextField>(
                   row->viewWithTag(zu_match_code_view_controller::kFirstBoxTag + index))
             : nullptr;
}

// Needs the outlets from the interface builder, and an object already held by a shared_ptr, since
// shared_from_this() is used at once. It adds what the builder leaves out: borders, delegates and
// tap recognizers.
void ZUMatchCodeViewController::initViews() {
  auto self = std::static_pointer_cast<ZUMatchCodeViewController>(shared_from_this());
  setTitle("塔维口令");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(std::static_pointer_cast<ZUBaseViewController>(self), &ZUBaseViewController::actionBack));
  for (int i = 0; i < static_cast<int>(kWordLength); ++i) {
    if (auto b = box(i)) zumatch::border(*b, UIColor::whiteColor(), 1, 0);
  }
  if (auto match = matchBtn.lock()) {
    match->layer().setCornerRadius(23);
    match->setClipsToBounds(true);
  }
  for (auto button : {matchLocationBtn.lock(), matchCodeBtn.lock()}) {
    if (!button) continue;
    button->setBackgroundColor(UIColor::clearColor());
    zumatch::border(*button, UIColor::whiteColor(), 1, 15);
  }
  // This field receives the typing; as its delegate the screen sees an edit before it is applied.
  if (auto field = inputField.lock()) field->setDelegate(std::static_pointer_cast<UITextFieldDelegate>(self));
  if (auto scroll = scrollView.lock()) scroll->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(self));
  auto boxTap = std::make_shared<UITapGestureRecognizer>(tavi::bindAction(self, &ZUMatchCodeViewController::actionBeginEdit));
  // The row of boxes lies inside the content, so a tap on it concerns both recognizers. Without
  // the dependency set next, one tap could both open the keyboard and close it.
  auto contentTap = std::make_shared<UITapGestureRecognizer>(tavi::bindAction(self, &ZUMatchCodeViewController::actionEndEditting));
  // The content's tap waits for the boxes' tap to fail.
  contentTap->requireGestureRecognizerToFail(boxTap);
  if (auto row = inputBoxView.lock()) row->addGestureRecognizer(boxTap);
  if (auto content = scrollContentView.lock()) content->addGestureRecognizer(contentTap);
}

void ZUMatchCodeViewController::actionBeginEdit() {
  // The boxes are disabled and cannot take the keyboard, so focus goes to the hidden field.
  if (auto field = inputField.lock()) field->becomeFirstResponder();
}

void ZUMatchCodeViewController::actionEndEditting() { view()->endEditing(true); }

void ZUMatchCodeViewController::scrollViewDidScroll(UIScrollView& scroll) {
  // Closes the keyboard for a drag by the user, not for an offset changed by code.
  if (scroll.isDragging()) view()->endEditing(true);
}

// The field still holds the old text here, so the new word is worked out first. A refused edit
// returns before anything is changed, leaving boxes, button and matchCode_ as they were.
bool ZUMatchCodeViewController::shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                                              const std::string& replacement) {
  // The range counts UTF-16 units, so the replacement is made on a UTF-16 copy, not on the UTF-8
  // string.
  std::u16string next = tavi::toUtf16(field.text());
  // Also protects the unsigned subtraction on the next line, which would wrap round for a location
  // past the end.
  if (range.location > next.size()) return false;
  // The length is cut to what remains after the location. With "Ab3", location 3, length 0 and
  // "de", the result is "Ab3de".
  next.replace(range.location, std::min(range.length, next.size() - range.location), tavi::toUtf16(replacement));
  const std::string word = tavi::fromUtf16(next);
  // Counts characters as the boxes show them, not bytes or UTF-16 units, so an emoji uses up one
  // of the five.
  const size_t length = zumatch::wordLength(word);
  if (length > kWordLength) return false;
  if (auto match = matchBtn.lock()) match->setEnabled(length == kWordLength);
  for (int i = 0; i < static_cast<int>(kWordLength); ++i) {
    // All boxes are rewritten, so those beyond the end of a shortened word are emptied too.
    if (auto b = box(i)) b->setText(zumatch::wordBoxText(word, static_cast<size_t>(i)));
  }
  // Keeps the word as typed, not the boxes' text; this is what the requests send.
  matchCode_ = word;
  return true;
}

void ZUMatchCodeViewController::actionMatch() {
  // The disabled button already stops a tap, but the method is public and can be called directly.
  if (zumatch::wordLength(matchCode_) != kWordLength) {
    ZUHintTool::tool().showTextHUD("输入不完整", zu_match_code_view_controller::kHintDelay, view());
    return;
  }
  view()->endEditing(true);
  // A card still shown gives way to the new one.
  if (tipView_ && tipView_->superview()) tipView_->hide();
  // The new card is in tipView_ before the request starts, so an answer can compare its own card
  // with the current one.
  tipView_ = ZUMatchCodeTipView::create();
  // The screen owns the card and the card owns this block, so a strong capture would form a cycle
  // and keep both alive.
  std::weak_ptr<ZUMatchCodeViewController> weak = std::static_pointer_cast<ZUMatchCodeViewController>(shared_from_this());
  tipView_->tapOkBlock = [weak] {
    if (auto self = weak.lock()) self->requestAddFriend();
  };
  auto card = tipView_;
  ZUHttpsRequestManager::manager().requestUserInfoWithMatchWord(
      matchCode_, [weak, card](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // Match tapped again before this answer came: the later card is the one to put up.
        if (!self || error || card != self->tipView_) return;
        const Json answer = zumatch::answerCopy(result);
        const auto* id = tavi::jsonFind(answer, "user_id");
        // An answer without an error can still name no user. The fields below then keep their
        // values and the card is never put up.
        if (!id || id->is_null()) {
          ZUHintTool::tool().showTextHUD("无法找到该用户", zu_match_code_view_controller::kHintDelay, self->view());
          return;
        }
        // Both target fields are set before the card is queued for display, so they are filled by
        // the time OK can be tapped.
        self->targetUserDict_ = std::make_unique<Json>(answer);
        self->targetUserId_ = tavi::integerValue(*id);
        // The card and the answer are captured by value because the block may run after this
        // callback has returned.
        tavi::dispatchMain([card, answer] { card->showWithUserInfoDict(answer); });
      });
}

// Reached from the card's OK through tapOkBlock, after a lookup has found a user.
void ZUMatchCodeViewController::requestAddFriend() {
  auto card = tipView_;
  auto ok = card ? card->okButton.lock() : nullptr;
  // One add at a time.
  if (ok) ok->setEnabled(false);
  // Held strongly, unlike in the lookup: an add that succeeds after the screen is left still sends
  // the message and stores the friend.
  auto self = std::static_pointer_cast<ZUMatchCodeViewController>(shared_from_this());
  ZUHttpsRequestManager::manager().requestMatchWordFriendWithMatchWord(
      matchCode_, "3", [self, card, ok](const ZUResult&, const std::optional<ZUError>& error) {
        if (error) {
          // The card stays up after an error, and enabling OK again allows another try.
          if (ok) ok->setEnabled(true);
          return;
        }
        ZUHintTool::tool().showTextHUD("添加成功", zu_match_code_view_controller::kHintDelay, self->view());
        if (card) card->hide();
        zumatch::sendAcceptMessage(std::to_string(self->targetUserId_));
        if (self->targetUserDict_) zumatch::storeNewFriend(*self->targetUserDict_);
      });
}

void ZUMatchCodeViewController::actionShowMatchLocation() {
  auto nav = navigationController();
  auto nearby = ZUViewControllerFactory::viewControllerWithClass(kNearbyPeopleClass);
  // Does nothing when there is no navigation controller or the factory gives no screen.
  if (nav && nearby) nav->pushViewController(nearby, true);
}

void ZUMatchCodeViewController::actionShowMyTaViCode() {
  auto nav = navigationController();
  auto own = ZUViewControllerFactory::viewControllerWithClass(kMyMatchWordClass);
  if (nav && own) nav->pushViewController(own, true);
}

// ---- The interface files

void registerZUMatchCodeViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUMatchCodeTipView", [](const std::shared_ptr<UIResponder>&) {
    auto card = tavi::makeUI<ZUMatchCodeTipView>(CGRectMake(0, 0, 267, 224));
    card->setBackgroundColor(UIColor::whiteColor());
    // Centred by (267 - 60) / 2 = 103.5; a corner radius of half the side makes the picture round.
    auto avatar = tavi::makeUI<UIImageView>(CGRectMake(103.5, 20, 60, 60));
    avatar->layer().setCornerRadius(30);
    avatar->setClipsToBounds(true);
    avatar->setBackgroundColor(grey(216));
    auto name = zumatch::label(CGRectMake(10, 90, 247, 24), zumatch::pingFang(17), grey(51), 1);
    auto profile = zumatch::label(CGRectMake(10, 118, 247, 20), zumatch::pingFang(13), grey(135), 1);
    auto cancel = zumatch::button(CGRectMake(20, 165, 106, 30), "取消", zumatch::pingFang(15), grey(74));
    // Mirrors the cancel button: 141 + 106 = 247 leaves 20 on the right, as on the left, with 15
    // between the two.
    auto ok = zumatch::button(CGRectMake(141, 165, 106, 30), "加为好友", zumatch::pingFang(15), grey(74));
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{avatar, name, profile, cancel, ok}) card->addSubview(v);
    // The outlets are weak, so it is the card's subview list that keeps these views alive once the
    // locals are gone.
    card->avatarImageView = avatar;
    card->nameLabel = name;
    card->profileLabel = profile;
    card->cancelButton = cancel;
    card->okButton = ok;
    cancel->addTarget(card, &ZUMatchCodeTipView::actionCancel, UIControlEventTouchUpInside);
    ok->addTarget(card, &ZUMatchCodeTipView::actionOk, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{card};
  });
  tavi::InterfaceBuilder::registerNib("ZUMatchCodeViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    auto background = tavi::makeUI<UIImageView>(root->bounds());
    background->setImage(UIImageCreate::imageWithGradientFromColor(zumatch::rgb(61, 217, 150), zumatch::rgb(40, 160, 170),
                                                                   screen.size, 1));
    root->addSubview(background);
    auto scroll = tavi::makeUI<UIScrollView>(root->bounds());
    scroll->setBackgroundColor(UIColor::clearColor());
    // The content is shorter than the scroll view, so without this there would be nothing to drag,
    // and dragging is one way to close the keyboard.
    scroll->setAlwaysBounceVertical(true);
    auto content = tavi::makeUI<UIView>(CGRectMake(0, 0, w, screen.size.height - 64));
    auto heading = zumatch::label(CGRectMake(0, 100, w, 24), zumatch::pingFang(17), UIColor::whiteColor(), 1);
    heading->setText("输入好友的塔维口令");
    // The width is that of five boxes 50 wide at steps of 55: the last begins at 220 and ends at
    // 270.
    auto row = tavi::makeUI<UIView>(CGRectMake((w - 270) / 2, 144, 270, 50));
    for (int i = 0; i < static_cast<int>(kWordLength); ++i) {
      auto box = tavi::makeUI<UITextField>(CGRectMake(i * 55.0, 0, 50, 50));
      box->setTag(zu_match_code_view_controller::kFirstBoxTag + i);
      // The boxes display only; text reaches them from the hidden field's delegate method.
      box->setEnabled(false);
      box->setTextAlignment(NSTextAlignment::Center);
      box->setTextColor(UIColor::whiteColor());
      box->setFont(zumatch::pingFangSemibold(28));
      row->addSubview(box);
    }
    auto field = tavi::makeUI<UITextField>(CGRectMake(0, 0, 1, 1));
    field->setHidden(true);
    field->setKeyboardType(UIKeyboardType::ASCIICapable);
    field->setAutocorrectionType(UITextAutocorrectionType::No);
    // With correction and capitalisation off, the keyboard does not alter the word; upper case
    // appears in the boxes alone.
    field->setAutocapitalizationType(UITextAutocapitalizationType::None);
    auto match = zumatch::button(CGRectMake(40, 234, w - 80, 46), "Match", zumatch::pingFang(18), zumatch::rgb(40, 160, 170));
    match->setBackgroundColor(UIColor::whiteColor());
    match->setTitleColor(grey(190), UIControlStateDisabled);
    // Matches the empty word at the start; from then on each accepted edit sets the state.
    match->setEnabled(false);
    // Leaves 40 at both sides and 20 between: for a width of 375 each button is 137.5 wide, and
    // the second runs from 197.5 to 335.
    const CGFloat half = (w - 100) / 2;
    auto nearby = zumatch::button(CGRectMake(40, 310, half, 30), "附近的人", zumatch::pingFang(14), UIColor::whiteColor());
    auto own = zumatch::button(CGRectMake(60 + half, 310, half, 30), "我的塔维口令", zumatch::pingFang(14), UIColor::whiteColor());
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{heading, row, field, match, nearby, own}) content->addSubview(v);
    scroll->addSubview(content);
    scroll->setContentSize(content->frame().size);
    root->addSubview(scroll);
    // With an owner of another type the views are still built and returned, but no outlet or
    // action is connected.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUMatchCodeViewController>(owner)) {
      using S = ZUMatchCodeViewController;
      screenOwner->scrollView = scroll;
      screenOwner->scrollContentView = content;
      screenOwner->inputBoxView = row;
      screenOwner->inputField = field;
      screenOwner->matchBtn = match;
      screenOwner->matchLocationBtn = nearby;
      screenOwner->matchCodeBtn = own;
      match->addTarget(screenOwner, &S::actionMatch, UIControlEventTouchUpInside);
      nearby->addTarget(screenOwner, &S::actionShowMatchLocation, UIControlEventTouchUpInside);
      own->addTarget(screenOwner, &S::actionShowMyTaViCode, UIControlEventTouchUpInside);
      // Set after the outlets, so an owner that has its view also has them.
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
