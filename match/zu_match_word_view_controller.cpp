/*
 * Takes a five-character word from a hidden text field, looks up its owner on the server and
 * offers to add that user as a friend on a card. The field's change notification drives
 * everything: it fills the boxes, stores the word and starts the lookup at five characters. The
 * answer is kept in userInfoDictByMatchWord_, so the card can be hidden and shown again without
 * another request. Two serial numbers tell current work from old: lookupSerial_ for answers,
 * cardSerial_ for the end of a fade. The interface file must have filled the outlets before
 * initViews runs.
 */
#include "match/zu_match_word_view_controller.h"

#include <nlohmann/json.hpp>

#include "api/zu_request_manager.h"
#include "app/uiimage_create.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_view_controller_factory.h"
#include "match/match_routes.h"
#include "match/zu_match_common.h"
#include "match/zu_match_word_views.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;
namespace zu_match_word_view_controller {
constexpr size_t kWordLength = 5;
// Box i carries tag 100 + i. The range starts well above 0, the tag a view has by default, so a
// lookup by tag finds a box and not the row itself.
constexpr int kFirstBoxTag = 100;
}  // namespace zu_match_word_view_controller
constexpr CGFloat kBarsHeight = 64;
constexpr CGFloat kTitleHeight = 24;
constexpr CGFloat kBoxRowHeight = 56;
constexpr CGFloat kCardHeight = 402;
// With the card up its top is at 118 and its bottom at 118 + 402 = 520, so 604 leaves 84 points
// below it. On a screen 568 high the scroll view shows 504 points, and the remaining 100 are
// reached by scrolling.
constexpr CGFloat kCardShownContentHeight = 604;

}  // namespace

ZUMatchWordViewController::ZUMatchWordViewController() : ZUBaseViewController("ZUMatchWordViewController") {}

// The observer is registered in initViews, so a screen whose view never loaded has no token to
// remove.
ZUMatchWordViewController::~ZUMatchWordViewController() {
  if (inputObserver_) tavi::NotificationCenter::defaultCenter().removeObserver(inputObserver_);
}

std::shared_ptr<UIImageView> ZUMatchWordViewController::bgImageView() {
  if (!bgImageView_) {
    bgImageView_ = tavi::makeUI<UIImageView>(CGRectZero);
    bgImageView_->setContentMode(UIViewContentMode::ScaleToFill);
  }
  return bgImageView_;
}

// Created on first use and then kept, so one card serves every lookup of this screen. What an
// earlier add left on it, such as a disabled OK, must be reset when the next user is found.
std::shared_ptr<ZUMatchWordUserInfoView> ZUMatchWordViewController::userInfoView() {
  if (!userInfoView_) userInfoView_ = ZUMatchWordUserInfoView::create();
  return userInfoView_;
}

// Returns a reference, so the case without an answer needs an object that outlives the call: the
// static null value. The reference to a real answer ends with the next lookup, cancel or
// incomplete word.
const nlohmann::ordered_json& ZUMatchWordViewController::userInfoDictByMatchWord() const {
  static const Json none;
  return userInfoDictByMatchWord_ ? *userInfoDictByMatchWord_ : none;
}

// Null when the row is gone or no box has the tag, so callers test the result before using it.
std::shared_ptr<ZUMatchWordSingleInputView> ZUMatchWordViewController::box(int index) const {
  auto row = matchWordInputView.lock();
  return row ? std::dynamic_pointer_cast<ZUMatchWordSingleInputView>(
                   row->viewWithTag(zu_match_word_view_controller::kFirstBoxTag + index))
             : nullptr;
}

void ZUMatchWordViewController::initViews() {
  auto self = std::static_pointer_cast<ZUMatchWordViewController>(shared_from_this());
  UIViewControllerNavBar::setCustomTitle(*this, "塔维口令");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(std::static_pointer_cast<ZUBaseViewController>(self), &ZUBaseViewController::actionBack));
  const CGRect bounds = view()->bounds();
  bgImageView()->setImage(UIImageCreate::imageWithGradientFromColor(UIColor::whiteColor(), zumatch::grey(206), bounds.size, 1));
  bgImageView()->setFrame(bounds);
  bgImageView()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // Index 0 puts the gradient behind the scroll view, whose clear background lets it show through.
  view()->insertSubview(bgImageView(), 0);

  for (auto button : {matchNearByButton.lock(), myMatchWordButton.lock()}) {
    if (button) zumatch::border(*button, zumatch::grey(151), 0.5, 18);
  }
  auto content = scrollContentView.lock();
  auto card = userInfoView();
  // Added after the interface file's views, so the card lies above the control bar, whose area it
  // overlaps.
  if (content) content->addSubview(card);
  card->setHidden(true);
  if (auto field = hiddenInputTextField.lock()) {
    // The field only collects the keyboard's input; the boxes show the text. Being hidden it takes
    // no touches, so the tap on the row below is what gives it the focus back.
    field->setHidden(true);
    field->setDelegate(std::static_pointer_cast<UITextFieldDelegate>(self));
  }
  if (auto row = matchWordInputView.lock()) {
    row->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(tavi::bindAction(self, &ZUMatchWordViewController::actionBeginEdit)));
  }
  if (content) {
    content->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(tavi::bindAction(self, &ZUMatchWordViewController::actionEndEditting)));
  }
  // The notification handler and both card blocks hold the screen weakly. The screen owns the
  // card, so a strong reference in its blocks would keep both alive for good.
  std::weak_ptr<ZUMatchWordViewController> weak = self;
  // Only the hidden field's changes matter; other fields of other screens are not this screen's.
  inputObserver_ = tavi::NotificationCenter::defaultCenter().addObserver(
      this, UITextFieldTextDidChangeNotification, hiddenInputTextField.lock().get(), [weak](const tavi::Notification& n) {
        if (auto screen = weak.lock()) screen->notificationInputMatchWord(n);
      });
  card->addFriendBlock = [weak] {
    if (auto screen = weak.lock()) screen->requestAddFriend();
  };
  card->cancelFriendBlock = [weak] {
    auto screen = weak.lock();
    if (!screen) return;
    // The answer goes before the card is hidden. If it stayed, the next tap on the content would
    // bring the cancelled card back through actionEndEditting.
    screen->userInfoDictByMatchWord_.reset();
    screen->hideUserInfoCard();
  };
}

void ZUMatchWordViewController::initLayouts() { layoutContent(); }

void ZUMatchWordViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  // The interface file already places the scroll view below the bars, so no automatic inset is
  // wanted on top of that.
  setAutomaticallyAdjustsScrollViewInsets(false);
  setContentHeight(UIScreen::mainScreen().bounds().size.height - 64);
}

// Runs on each appearance, so the keyboard also comes up again on return from the nearby list or
// the own word.
void ZUMatchWordViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  if (auto field = hiddenInputTextField.lock()) field->becomeFirstResponder();
}

// Everything hangs on titleTop_. At 72 the boxes start at 72 + 24 + 32 = 128, the card at 224 and
// the bar at 244, matching the row and bar frames in the interface file. At -34 they move to 22,
// 118 and 138. Callers change titleTop_ first and call this inside an animation block, which makes
// the views slide.
void ZUMatchWordViewController::layoutContent() {
  auto content = scrollContentView.lock();
  const CGFloat w = content ? content->bounds().size.width : UIScreen::mainScreen().bounds().size.width;
  if (auto title = titleLabel.lock()) title->setFrame(CGRectMake(0, titleTop_, w, kTitleHeight));
  const CGFloat boxesTop = titleTop_ + kTitleHeight + 32;
  if (auto row = matchWordInputView.lock()) row->setFrame(CGRectMake((w - row->frame().size.width) / 2, boxesTop, row->frame().size.width, kBoxRowHeight));
  userInfoView()->setFrame(CGRectMake(0, boxesTop + kBoxRowHeight + 40, w, kCardHeight));
  if (auto bar = controlBarView.lock()) bar->setFrame(CGRectMake(0, boxesTop + kBoxRowHeight + 60, w, bar->frame().size.height));
}

// Content frame and scrollable size change together; if only the frame grew, the lower part of the
// card could not be scrolled into view.
void ZUMatchWordViewController::setContentHeight(CGFloat height) {
  contentHeight_ = height;
  const CGFloat w = UIScreen::mainScreen().bounds().size.width;
  if (auto content = scrollContentView.lock()) content->setFrame(CGRectMake(0, 0, w, height));
  if (auto scroll = scrollView.lock()) scroll->setContentSize(CGSizeMake(w, height));
}

// ---- Typing

bool ZUMatchWordViewController::shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                                              const std::string& replacement) {
  // Hides the bar at any attempted edit, even one refused below. It comes back after a lookup
  // without a user, when editing ends or when the card is hidden.
  if (auto bar = controlBarView.lock()) bar->setHidden(true);
  // The range counts UTF-16 units, so the edit is made on UTF-16 text: an emoji such as a grinning
  // face takes two units there. The limit is then checked in characters, on the text as it would
  // become.
  const std::u16string now = tavi::toUtf16(field.text());
  // A start past the end would make replace throw. It also keeps the subtraction two lines down
  // from wrapping below zero, and the min cuts a range that runs over the end.
  if (range.location > now.size()) return false;
  std::u16string next = now;
  next.replace(range.location, std::min(range.length, now.size() - range.location), tavi::toUtf16(replacement));
  // A refused edit is refused whole: "ab1" with "xyz" pasted would be six characters, so none of
  // the three goes in.
  return zumatch::wordLength(tavi::fromUtf16(next)) <= zu_match_word_view_controller::kWordLength;
}

bool ZUMatchWordViewController::textFieldShouldReturn(UITextField& field) {
  field.resignFirstResponder();
  return true;
}

void ZUMatchWordViewController::notificationInputMatchWord(const tavi::Notification& notification) {
  auto field = hiddenInputTextField.lock();
  if (!field || notification.sender() != field.get()) return;
  const std::string text = field->text();
  const size_t length = zumatch::wordLength(text);
  // All five boxes are written at each change, including those past the end of the text, so a
  // deleted character also leaves its box.
  for (int i = 0; i < static_cast<int>(zu_match_word_view_controller::kWordLength); ++i) {
    if (auto b = box(i)) b->setText(zumatch::wordBoxText(text, static_cast<size_t>(i)));
  }
  // Set before the request, because the answer is accepted only if its word still equals
  // matchWord_.
  matchWord_ = text;
  if (length == zu_match_word_view_controller::kWordLength) {
    requestUserByMatchWord(matchWord_);
    std::weak_ptr<UITextField> weakField = field;
    tavi::dispatchAfter(0.1, [weakField] {
      if (auto f = weakField.lock()) f->resignFirstResponder();
    });
  } else {
    // An incomplete word has no owner, so the former answer is dropped. A lookup still running is
    // not cancelled; its answer fails the word comparison when it arrives.
    userInfoDictByMatchWord_.reset();
  }
}

// ---- The lookup and the card

void ZUMatchWordViewController::requestUserByMatchWord(const std::string& word) {
  auto self = std::static_pointer_cast<ZUMatchWordViewController>(shared_from_this());
  // Both checks in the handler are needed. Deleting the last character of "xl090" changes the word
  // and turns the running answer away. Typing the 0 again restores the same word, and then only
  // the serial tells the first request from the second.
  const unsigned serial = ++lookupSerial_;
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_query_match_user", nullptr, Json{{"user_matchcode", word}},
      [self, serial, word](const ZUResult& result, const std::optional<ZUError>& error) {
        // An answer for a word since changed is not this word's.
        if (serial != self->lookupSerial_ || word != self->matchWord_) return;
        const Json answer = zumatch::answerCopy(result);
        const auto users = error ? std::nullopt : zumatch::dataList(answer, "func_query_match_user");
        // Only an answer whose first entry is an object gets past here. requestAddFriend relies on
        // this when it reads the first entry of data_list without checking again.
        if (!users || users->empty() || !(*users)[0].is_object()) {
          // No user to show, message or store: no card.
          if (auto bar = self->controlBarView.lock()) bar->setHidden(false);
          return;
        }
        self->userInfoDictByMatchWord_ = std::make_unique<Json>(answer);
        self->showUserInfoCard(answer);
        self->userInfoView()->renderAppearanceWhenUserFind();
        // The card is reused, and a successful add leaves OK disabled, so each user found must
        // enable it again.
        if (auto ok = self->userInfoView()->okButton.lock()) ok->setEnabled(true);
      });
}

void ZUMatchWordViewController::showUserInfoCard(const Json& answer) {
  // Makes the end of a hide still running out of date, so it cannot hide the card now being shown.
  ++cardSerial_;
  titleTop_ = -34;
  auto card = userInfoView();
  card->setHidden(false);
  // The card is made visible at alpha 0 before the animation, so there is a start value to fade in
  // from.
  card->setAlpha(0);
  auto self = std::static_pointer_cast<ZUMatchWordViewController>(shared_from_this());
  UIView::animateWithDuration(0.5, [self, card] {
    if (auto title = self->titleLabel.lock()) title->setAlpha(0);
    if (auto bar = self->controlBarView.lock()) bar->setAlpha(0);
    card->setAlpha(1);
    self->layoutContent();
  });
  for (int i = 0; i < static_cast<int>(zu_match_word_view_controller::kWordLength); ++i) {
    if (auto b = box(i)) b->setStatus(1);
  }
  card->renderUserInfo(answer);
  setContentHeight(kCardShownContentHeight);
}

void ZUMatchWordViewController::hideUserInfoCard() {
  // The number is kept by the completion handler. If the card is shown within the 0.5 s fade,
  // cardSerial_ has moved on and the handler leaves the card alone.
  const unsigned serial = ++cardSerial_;
  titleTop_ = 72;
  auto card = userInfoView();
  auto self = std::static_pointer_cast<ZUMatchWordViewController>(shared_from_this());
  UIView::animateWithDuration(
      0.5,
      [self, card] {
        if (auto title = self->titleLabel.lock()) title->setAlpha(1);
        card->setAlpha(0);
        if (auto bar = self->controlBarView.lock()) bar->setAlpha(1);
        self->layoutContent();
      },
      [self, card, serial](bool) {
        // A card shown again meanwhile stays.
        if (serial == self->cardSerial_) card->setHidden(true);
      });
  setContentHeight(UIScreen::mainScreen().bounds().size.height - 64);
  if (auto bar = controlBarView.lock()) bar->setHidden(false);
}

// ---- Taps

void ZUMatchWordViewController::actionBeginEdit() {
  if (auto field = hiddenInputTextField.lock()) field->becomeFirstResponder();
  // The answer is kept, unlike after cancel, so actionEndEditting can show the same card again.
  hideUserInfoCard();
}

void ZUMatchWordViewController::actionEndEditting() {
  if (auto field = hiddenInputTextField.lock()) field->resignFirstResponder();
  if (userInfoDictByMatchWord_ && userInfoView()->isHidden()) showUserInfoCard(*userInfoDictByMatchWord_);
  // While a card is up the bar has alpha 0, so clearing its hidden flag shows it only when there
  // is no card.
  if (auto bar = controlBarView.lock()) bar->setHidden(false);
}

void ZUMatchWordViewController::actionMatchNearby() {
  auto nav = navigationController();
  auto nearby = ZUViewControllerFactory::viewControllerWithClass(kZULocationClass);
  // Without a navigation controller or a registered screen the tap does nothing.
  if (!nav || !nearby) return;
  nearby->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(nearby, true);
}

void ZUMatchWordViewController::actionMyMatchWord() {
  auto nav = navigationController();
  auto own = ZUViewControllerFactory::viewControllerWithClass(kZUMyMatchWordE3Class);
  if (nav && own) nav->pushViewController(own, true);
}

// ---- Adding

void ZUMatchWordViewController::requestAddFriend() {
  auto content = scrollContentView.lock();
  auto ok = userInfoView()->okButton.lock();
  // One add at a time, and none after it succeeded.
  if (ok) ok->setEnabled(false);
  // Shown in the same view that the handler later hides it in; the view is captured so both calls
  // name the same one.
  ZUHintTool::tool().showHUD("", 10, content);
  auto self = std::static_pointer_cast<ZUMatchWordViewController>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_match_word_friend", nullptr, Json{{"match_flag", "3"}, {"user_matchcode", matchWord_}},
      [self, content, ok](const ZUResult&, const std::optional<ZUError>& error) {
        ZUHintTool::tool().hideHUDInView(content);
        // The stored answer can be dropped by cancel while the request runs, and the lines below
        // dereference it. In that case, as on an error, OK is enabled again and no message or
        // friend is written.
        if (error || !self->userInfoDictByMatchWord_) {
          if (ok) ok->setEnabled(true);
          return;
        }
        // OK is not enabled on this path, which keeps a second tap from adding the same user
        // again.
        self->userInfoView()->renderAppearanceWhenUserRequestSend();
        const Json& user = (*self->userInfoDictByMatchWord_)["data_list"][0];
        const auto* id = tavi::jsonFind(user, "user_id");
        zumatch::sendAcceptMessage(std::to_string(id ? tavi::integerValue(*id) : 0));
        zumatch::storeNewFriend(user);
      });
}

// ---- The interface file

void registerZUMatchWordViewControllerNib() {
  // The card is built from an interface file of its own, which must be registered before
  // userInfoView() first creates it.
  registerZUMatchWordViewsNibs();
  tavi::InterfaceBuilder::registerNib("ZUMatchWordViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(UIColor::whiteColor());
    // The content begins below the status and navigation bars, as the content's height says: laid
    // under them, the boxes went under the bar once a found user's card pulled them up.
    auto scroll = tavi::makeUI<UIScrollView>(CGRectMake(0, kBarsHeight, w, screen.size.height - kBarsHeight));
    scroll->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    scroll->setBackgroundColor(UIColor::clearColor());
    auto content = tavi::makeUI<UIView>(CGRectMake(0, 0, w, screen.size.height - 64));
    auto title = zumatch::label(CGRectMake(0, 72, w, kTitleHeight), zumatch::pingFang(17), zumatch::grey(74), 1);
    title->setText("输入好友的塔维口令");
    // Five boxes 50 wide at steps of 60 end at 4 * 60 + 50 = 290, the width of the row.
    auto row = tavi::makeUI<UIView>(CGRectMake((w - 290) / 2, 128, 290, kBoxRowHeight));
    for (int i = 0; i < static_cast<int>(zu_match_word_view_controller::kWordLength); ++i) {
      auto box = tavi::makeUI<ZUMatchWordSingleInputView>(CGRectMake(i * 60.0, 0, 50, kBoxRowHeight));
      box->setTag(zu_match_word_view_controller::kFirstBoxTag + i);
      row->addSubview(box);
    }
    auto field = tavi::makeUI<UITextField>(CGRectMake(0, 0, 10, 10));
    field->setKeyboardType(UIKeyboardType::ASCIICapable);
    // The word is sent as typed, so the keyboard must neither correct nor capitalise it. The
    // keyboard type limits only what it offers: pasted text can still hold other characters.
    field->setAutocorrectionType(UITextAutocorrectionType::No);
    field->setAutocapitalizationType(UITextAutocapitalizationType::None);
    field->setReturnKeyType(UIReturnKeyType::Done);
    auto bar = tavi::makeUI<UIView>(CGRectMake(0, 244, w, 36));
    // Margins and gap are 20 each: at a width of 320 the buttons are 130 wide and start at 20 and
    // 170, the second ending at 300.
    const CGFloat buttonWidth = (w - 60) / 2;
    auto nearby = zumatch::button(CGRectMake(20, 0, buttonWidth, 36), "附近的人", zumatch::pingFang(15), zumatch::grey(74));
    auto own = zumatch::button(CGRectMake(40 + buttonWidth, 0, buttonWidth, 36), "我的塔维口令", zumatch::pingFang(15), zumatch::grey(74));
    bar->addSubview(nearby);
    bar->addSubview(own);
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{title, row, field, bar}) content->addSubview(v);
    scroll->addSubview(content);
    root->addSubview(scroll);
    // The outlets are weak, so the view tree is what keeps these views alive, and setView hands
    // its root to the screen. For an owner of another type only the root is returned and nothing
    // is connected.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUMatchWordViewController>(owner)) {
      using S = ZUMatchWordViewController;
      screenOwner->scrollView = scroll;
      screenOwner->scrollContentView = content;
      screenOwner->titleLabel = title;
      screenOwner->matchWordInputView = row;
      screenOwner->hiddenInputTextField = field;
      screenOwner->controlBarView = bar;
      screenOwner->matchNearByButton = nearby;
      screenOwner->myMatchWordButton = own;
      nearby->addTarget(screenOwner, &S::actionMatchNearby, UIControlEventTouchUpInside);
      own->addTarget(screenOwner, &S::actionMyMatchWord, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
