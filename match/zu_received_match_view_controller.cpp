/*
 * Shows the waiting friend requests as a strip of cards and answers the middle one. viewDidLoad
 * wires the views and calls requestMatches, whose answer fills receviedMatchs_; the collection
 * view's callbacks read that list, while scrolling only moves currentIndex_, the 1-based place of
 * the middle card and 0 for an empty list. operationviewResult passes the panel's result to
 * addFriendWithAction, and removeAnswered then takes the record and its card out together.
 * updateIndexLabel and showWarningNoMessages keep the counter, the empty message and the panel in
 * step with the list.
 */
#include "match/zu_received_match_view_controller.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "match/zu_match_common.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/view_frame.h"
#include "platform/ui/window.h"

using zumatch::grey;

namespace {

using Json = nlohmann::ordered_json;
namespace zu_received_match_view_controller {
constexpr float kHintDelay = 1.5;
}  // namespace zu_received_match_view_controller
// Passed as the display time of the HUDs for network waits, so large that the hint does not end by
// itself; the answer's handler has to call hideHUDInView.
constexpr float kUntilHidden = 2147483648.0f;
namespace zu_received_match_view_controller {
constexpr int64_t kAlreadyFriends = 10040;
}  // namespace zu_received_match_view_controller

}  // namespace

// ---- The card

void ZUMatchDetailCollectionViewCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  // The frames follow the size the flow layout gives the card. The gender badge shares the
  // avatar's lower right corner: at a width of 267 both end at x 183.5 and y 130. The nib below
  // uses the same figures, so a change here belongs there as well.
  const CGSize size = contentView()->bounds().size;
  const CGFloat w = size.width, h = size.height;
  tavi::setFrameIfAlive(backgroupdImageView, CGRectMake(0, 0, w, h));
  tavi::setFrameIfAlive(portraitImageView, CGRectMake((w - 100) / 2, 30, 100, 100));
  tavi::setFrameIfAlive(genderImageView, CGRectMake((w + 100) / 2 - 22, 108, 22, 22));
  tavi::setFrameIfAlive(nameLabel, CGRectMake(10, 145, w - 20, 24));
  tavi::setFrameIfAlive(desLabel, CGRectMake(10, 175, w - 20, 20));
  tavi::setFrameIfAlive(sourceLabel, CGRectMake(10, 200, w - 20, 20));
  tavi::setFrameIfAlive(positionLabel, CGRectMake(10, 240, w / 2 - 15, 20));
  tavi::setFrameIfAlive(incomeLabel, CGRectMake(w / 2 + 5, 240, w / 2 - 15, 20));
  // The shield button sits at the bottom, but never over the stock line nor past the card's edge.
  const CGFloat shieldTop = std::max<CGFloat>(262, h - 60);
  // A height of 380 puts the top at 320 and leaves the full 32 points. At 280 the top stops at
  // 262, two points below the stock line, and the height shrinks to 14; at 260 the clamp gives 0
  // instead of a negative height.
  tavi::setFrameIfAlive(shieldButton,
                        CGRectMake((w - 100) / 2, shieldTop, 100, std::clamp<CGFloat>(h - 4 - shieldTop, 0, 32)));
}

void ZUMatchDetailCollectionViewCell::awakeFromNib() {
  ZUMatchPersonCard::awakeFromNib();
  if (auto shield = shieldButton.lock()) zumatch::border(*shield, zumatch::rgb(206, 204, 206), 1, 16);
}

void ZUMatchDetailCollectionViewCell::displayWithModel(const Json& record) {
  if (auto label = sourceLabel.lock()) label->setHidden(true);
  if (auto shield = shieldButton.lock()) shield->setHidden(true);
  showPerson(record);
}

void ZUMatchDetailCollectionViewCell::actionShield() {
  if (auto d = delegate.lock()) d->shieldButtonTapedAtIdx(tag());
}

// ---- The screen

ZUReceivedMatchViewController::ZUReceivedMatchViewController() : ZUBaseViewController("ZUReceivedMatchViewController") {}
ZUReceivedMatchViewController::~ZUReceivedMatchViewController() = default;

// msgLabel has to be made before requestMatches and updateIndexLabel are called, because both lead
// to showWarningNoMessages, which needs the label.
void ZUReceivedMatchViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  auto self = std::static_pointer_cast<ZUReceivedMatchViewController>(shared_from_this());
  setTitle("新的Match");
  currentIndex_ = 0;
  auto panel = operationPanelView.lock();
  if (panel) panel->delegate = std::static_pointer_cast<ZUOperationViewDelegate>(self);
  UIViewControllerNavBar::addRightBarButtonItem(*this, nullptr, std::string("清空"), zumatch::pingFang(16), grey(117),
                                                tavi::bindAction(self, &ZUReceivedMatchViewController::clearoutRecivedMatch));
  msgLabel = zumatch::label(CGRectMake(0, 220, view()->bounds().size.width, 20), zumatch::pingFang(14), UIColor::whiteColor(), 1);
  msgLabel->setText("未收到新Match或Match已清空");
  view()->addSubview(msgLabel);
  view()->sendSubviewToBack(msgLabel);
  if (panel) panel->setHidden(true);
  strip_.hookUp(cardCollectionView.lock().get(), coverFlowLayout.lock().get(), "ZUMatchDetailCollectionViewCell",
                ZUMatchDetailCollectionViewCell::kIdentifier, self);
  requestMatches();
  updateIndexLabel();
  auto& defaults = tavi::UserDefaults::standard();
  // The key is the user id followed by _NewMatch, for example 10086_NewMatch, so each account has
  // its own flag. A failed synchronize is logged and the screen goes on.
  defaults.setBool(false, ZUProfileManager::manager().userId().value_or("") + "_NewMatch");
  if (!defaults.synchronize()) tavi::logMessage(tavi::LogLevel::Warning, "Match", "new-match flag not written yet");
}

void ZUReceivedMatchViewController::viewWillLayoutSubviews() {
  ZUBaseViewController::viewWillLayoutSubviews();
  if (auto layout = coverFlowLayout.lock()) layout->invalidateLayout();
}

void ZUReceivedMatchViewController::viewDidLayoutSubviews() {
  ZUBaseViewController::viewDidLayoutSubviews();
  // The strip is fitted here and not in viewDidLoad because the collection view has its final size
  // only after layout.
  strip_.fit(cardCollectionView.lock().get(), coverFlowLayout.lock().get());
}

void ZUReceivedMatchViewController::requestMatches() {
  ZUHintTool::tool().showHUD("获取新的Match", kUntilHidden, view());
  // The callback owns the screen until the answer comes, so self->view() is still there even if
  // the person has left.
  auto self = std::static_pointer_cast<ZUReceivedMatchViewController>(shared_from_this());
  ZUHttpsRequestManager::manager().requestNewMatchListCompleteBlock([self](const ZUResult& result, const std::optional<ZUError>& error) {
    ZUHintTool::tool().hideHUDInView(self->view());
    const auto list = error ? std::nullopt : zumatch::dataList(zumatch::answerCopy(result), "func_new_match_query");
    if (!list || list->empty()) {
      self->showWarningNoMessages(true);
      return;
    }
    self->receviedMatchs_.assign(list->begin(), list->end());
    self->currentIndex_ = 1;
    if (auto collection = self->cardCollectionView.lock()) collection->reloadData();
    self->updateIndexLabel();
    // updateIndexLabel can only turn the empty message on, so the panel is brought back here.
    self->showWarningNoMessages(false);
  });
}

// Also guards the empty case: with no records it forces currentIndex_ to 0, so the counter reads
// 0/0 whatever the index was before.
void ZUReceivedMatchViewController::updateIndexLabel() {
  if (receviedMatchs_.empty()) {
    currentIndex_ = 0;
    showWarningNoMessages(true);
  }
  if (auto label = currentIndexLabel.lock()) {
    label->setText(tavi::format("%ld/%ld", static_cast<long>(currentIndex_), static_cast<long>(receviedMatchs_.size())));
  }
}

// The message and the panel are opposites: one is shown when the other is hidden. The label also
// moves in the view order, since sendSubviewToBack puts it beneath the nib's full-screen
// background.
void ZUReceivedMatchViewController::showWarningNoMessages(bool show) {
  auto panel = operationPanelView.lock();
  msgLabel->setHidden(!show);
  if (show) {
    view()->bringSubviewToFront(msgLabel);
  } else {
    view()->sendSubviewToBack(msgLabel);
  }
  if (panel) panel->setHidden(show);
}

long ZUReceivedMatchViewController::numberOfItemsInSection(UICollectionView&, long) { return static_cast<long>(receviedMatchs_.size()); }

UICollectionViewCellPtr ZUReceivedMatchViewController::cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
  // Hands out a bare card; its contents, tag and delegate are set in willDisplayCell.
  return view.dequeueReusableCellWithReuseIdentifier(ZUMatchDetailCollectionViewCell::kIdentifier, indexPath);
}

void ZUReceivedMatchViewController::willDisplayCell(UICollectionView&, const UICollectionViewCellPtr& cell, const NSIndexPath& indexPath) {
  auto card = std::dynamic_pointer_cast<ZUMatchDetailCollectionViewCell>(cell);
  if (!card || indexPath.item() < 0 || static_cast<size_t>(indexPath.item()) >= receviedMatchs_.size()) return;
  card->displayWithModel(receviedMatchs_[static_cast<size_t>(indexPath.item())]);
  card->setTag(indexPath.item());
  card->delegate = std::static_pointer_cast<ZUReceivedMatchViewController>(shared_from_this());
}

void ZUReceivedMatchViewController::scrollViewDidEndDecelerating(UIScrollView& scroll) {
  auto collection = cardCollectionView.lock();
  if (!collection) return;
  // A scroll view's bounds origin is its content offset, so this point is the centre of the
  // visible part in content coordinates. With item 2 there, currentIndex_ becomes 3. If the list
  // is empty, updateIndexLabel turns the 1 into 0.
  const CGRect b = scroll.bounds();
  const auto path = collection->indexPathForItemAtPoint(CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
  currentIndex_ = path ? path->item() + 1 : 1;
  updateIndexLabel();
}

void ZUReceivedMatchViewController::operationviewResult(bool add) {
  if (receviedMatchs_.empty()) return;
  addFriendWithAction(add ? "1" : "3");
}

// Sends the answer for the middle card and finishes the work in the callback. currentIndex_ counts
// from 1, so 3 means element 2; the max keeps an index of 0 from turning into a huge size_t.
void ZUReceivedMatchViewController::addFriendWithAction(const std::string& action) {
  const size_t at = static_cast<size_t>(std::max<int64_t>(currentIndex_ - 1, 0));
  if (at >= receviedMatchs_.size()) return;
  // Copied because the list can change before the answer comes, when another card is answered or
  // the list is cleared. The callback finds the card again by its user id.
  const Json record = receviedMatchs_[at];
  const Json userId = record.contains("user_id") ? record["user_id"] : Json("");
  // The first tap puts the id in; a later one finds it there and stops. The callback must erase
  // the same dump text, since the number 30002 and the string of the same digits give different
  // keys.
  if (!answering_.insert(userId.dump()).second) return;
  auto self = std::static_pointer_cast<ZUReceivedMatchViewController>(shared_from_this());
  ZUHttpsRequestManager::manager().requestAnswerFriendInventWithInfo(
      Json{{"to_user_id", userId}, {"friend_status", action}},
      [self, record, userId, action](const ZUResult&, const std::optional<ZUError>& error) {
        // Released before the branches, so a refused request can be answered again.
        self->answering_.erase(userId.dump());
        if (error && error->code != zu_received_match_view_controller::kAlreadyFriends) {
          const auto* info = error->userInfo ? tavi::jsonFind(*error->userInfo, "error_info") : nullptr;
          ZUHintTool::tool().showTextHUD(info ? tavi::stringValue(*info) : std::string(),
                                         zu_received_match_view_controller::kHintDelay);
          return;
        }
        if (error) {
          ZUHintTool::tool().showTextHUD("已是好友关系", zu_received_match_view_controller::kHintDelay);
        } else if (action == "1") {
          // Only a fresh acceptance stores the sender and sends the greeting; the already-friends
          // branch above skips both.
          ZUCoreDataIMManager::manager().insertUesr(ZUUserModel::initWithUserInfo(record));
          zumatch::sendAcceptMessage(tavi::stringValue(userId));
          ZUHintTool::tool().showTextHUD("勾搭成功", zu_received_match_view_controller::kHintDelay);
        } else {
          ZUHintTool::tool().showTextHUD("已忽视", zu_received_match_view_controller::kHintDelay);
        }
        self->removeAnswered(userId);
      });
}

void ZUReceivedMatchViewController::removeAnswered(const Json& userId) {
  for (size_t i = 0; i < receviedMatchs_.size(); ++i) {
    if (receviedMatchs_[i].value("user_id", Json()) != userId) continue;
    receviedMatchs_.erase(receviedMatchs_.begin() + static_cast<long>(i));
    // The record is erased first, because numberOfItemsInSection reports the list's size and has
    // to agree with the deletion.
    if (auto collection = cardCollectionView.lock()) collection->deleteItemsAtIndexPaths({NSIndexPath::indexPathForItem(static_cast<long>(i), 0)});
    break;
  }
  const auto count = static_cast<int64_t>(receviedMatchs_.size());
  // The next card takes the gap, so the index stays unless it now lies past the end: accepting 3
  // of 3 leaves index 2 of 2, while accepting 1 of 3 leaves 1 of 2. After the last card,
  // updateIndexLabel makes it 0.
  if (currentIndex_ > count) currentIndex_ = std::max<int64_t>(count, 1);
  updateIndexLabel();
  if (receviedMatchs_.empty()) {
    if (auto panel = operationPanelView.lock()) panel->setHidden(true);
  }
}

void ZUReceivedMatchViewController::clearoutRecivedMatch() {
  ZUHintTool::tool().showTextHUD("清空Match…", kUntilHidden, view());
  // Only a weak reference goes along, unlike in requestMatches: if the screen has gone by the time
  // the server answers, there is no list left to empty.
  std::weak_ptr<ZUReceivedMatchViewController> weak = std::static_pointer_cast<ZUReceivedMatchViewController>(shared_from_this());
  ZUHttpsRequestManager::manager().requestClearMatchListCompleteBlock([weak](const ZUResult&, const std::optional<ZUError>& error) {
    auto self = weak.lock();
    if (!self) return;
    ZUHintTool::tool().hideHUDInView(self->view());
    if (error) {
      ZUHintTool::tool().showTextHUD("清空失败", zu_received_match_view_controller::kHintDelay);
      return;
    }
    self->receviedMatchs_.clear();
    if (auto collection = self->cardCollectionView.lock()) collection->reloadData();
    if (auto label = self->currentIndexLabel.lock()) label->setText("");
    self->currentIndex_ = 0;
    self->updateIndexLabel();
    self->showWarningNoMessages(true);
  });
}

// ---- The interface files

void registerZUReceivedMatchViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUMatchDetailCollectionViewCell", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = 267, h = 380;
    auto card = tavi::makeUI<ZUMatchDetailCollectionViewCell>(CGRectMake(0, 0, w, h));
    card->setReuseIdentifier(ZUMatchDetailCollectionViewCell::kIdentifier);
    auto content = card->contentView();
    auto background = tavi::makeUI<UIImageView>(card->bounds());
    background->setBackgroundColor(UIColor::whiteColor());
    background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto portrait = tavi::makeUI<UIImageView>(CGRectMake((w - 100) / 2, 30, 100, 100));
    auto gender = tavi::makeUI<UIImageView>(CGRectMake((w + 100) / 2 - 22, 108, 22, 22));
    auto name = zumatch::label(CGRectMake(10, 145, w - 20, 24), zumatch::pingFang(18), grey(51), 1);
    auto des = zumatch::label(CGRectMake(10, 175, w - 20, 20), zumatch::pingFang(13), grey(135), 1);
    auto source = zumatch::label(CGRectMake(10, 200, w - 20, 20), zumatch::pingFang(12), grey(155), 1);
    auto stock = zumatch::label(CGRectMake(10, 240, w / 2 - 15, 20), zumatch::pingFang(14), grey(74), 2);
    auto income = zumatch::label(CGRectMake(w / 2 + 5, 240, w / 2 - 15, 20), zumatch::pingFang(14), grey(74), 0);
    auto shield = zumatch::button(CGRectMake((w - 100) / 2, h - 60, 100, 32), "屏蔽", zumatch::pingFang(13), grey(135));
    // Added from back to front, with the background first. The content view also keeps these views
    // alive once the local pointers end, as the card's own fields are weak.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{background, portrait, gender, name, des, source, stock, income, shield}) {
      content->addSubview(v);
    }
    card->backgroupdImageView = background;
    card->portraitImageView = portrait;
    card->genderImageView = gender;
    card->nameLabel = name;
    card->desLabel = des;
    card->sourceLabel = source;
    card->positionLabel = stock;
    card->incomeLabel = income;
    card->shieldButton = shield;
    shield->addTarget(card, &ZUMatchDetailCollectionViewCell::actionShield, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{card};
  });
  tavi::InterfaceBuilder::registerNib("ZUReceivedMatchViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width, h = screen.size.height;
    auto root = tavi::makeUI<UIView>(screen);
    auto background = tavi::makeUI<UIImageView>(root->bounds());
    background->setBackgroundColor(zumatch::rgb(61, 150, 190));
    auto counter = zumatch::label(CGRectMake(0, 74, w, 22), zumatch::pingFang(15), UIColor::whiteColor(), 1);
    auto layout = std::make_shared<UICollectionViewCoverFlowLayout>();
    // Leaves room for the counter above and the panel below: on a screen 667 high the strip runs
    // from 100 to 567 and the panel from 577 to 647. A card is then 420.3 high.
    const CGFloat strip = h - 100 - 100;
    layout->itemSize = CGSizeMake(w * 0.75, strip * 0.9);
    auto collection = tavi::makeUI<UICollectionView>(CGRectMake(0, 100, w, strip), layout);
    collection->setBackgroundColor(UIColor::clearColor());
    collection->setShowsHorizontalScrollIndicator(false);
    auto panel = ZUOperationView::createWithTrack(CGRectMake(0, h - 90, w, 70));
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{background, counter, collection, panel}) root->addSubview(v);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUReceivedMatchViewController>(owner)) {
      screenOwner->backgroundImageView = background;
      screenOwner->currentIndexLabel = counter;
      screenOwner->cardCollectionView = collection;
      screenOwner->coverFlowLayout = layout;
      screenOwner->operationPanelView = panel;
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
