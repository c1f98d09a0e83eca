/*
 * Shows the page of someone who is not yet a friend and lets the user send a friend request. The
 * views are built in code by a registered factory that fills the page's outlets. Each appearance
 * requests the person's record and the inquiry count; the two answers arrive in either order and
 * both redraw through updateDatas. The page can be opened by user id or by mobile number, and in
 * the second case the id is known only after the lookup. Callbacks hold the page weakly, and once
 * the two are found to be friends the page replaces itself in the navigation stack.
 */
#include "friends/dynamics/zu_stranger_dynamic_view_controller.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "api/zu_request_manager.h"
#include "app/uiimage_create.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "chat/app/zephyun_manager.h"
#include "chat/app/zu_friends_data_source.h"
#include "platform/foundation/text.h"
#include "friends/dynamics/zu_my_trade_dynamic_views.h"
#include "friends/zu_friend_chat_commands.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

using Json = nlohmann::ordered_json;

namespace {

// kMayAdd goes with kMayAddInfo while a request can be made, and kWaiting with kSentInfo once one
// has been sent.
constexpr const char* kMayAdd = "加好友看持仓";
constexpr const char* kWaiting = "等待对方验证";
constexpr const char* kMayAddInfo = "需要是好友关系\n才能查看对方详细持仓信息哦";
constexpr const char* kSentInfo = "已向对方发送好友邀请";

namespace zu_stranger_dynamic_view_controller {

std::shared_ptr<UILabel> makeLabel(CGRect frame, CGFloat size, UIColor colour) {
  auto label = std::make_shared<UILabel>(frame);
  label->setFont(UIFont::fontWithName("PingFangSC-Regular", size));
  label->setTextColor(colour);
  label->setTextAlignment(NSTextAlignment::Center);
  return label;
}
}  // namespace zu_stranger_dynamic_view_controller

// Takes a fraction, so 0.1234 reads "12.34%"; the text colour is chosen from the same value.
void showRatio(UILabel& label, double value) {
  label.setText(tavi::format("%.2f%%", value * 100));
  label.setTextColor(ZUDynamicSignColor(value, UIColor(206.0 / 255, 206.0 / 255, 206.0 / 255, 1)));
}

}  // namespace

void registerStrangerDynamicNibs() {
  // The name must be registered before a page of this class loads its views, since the outlets are
  // set nowhere else here.
  tavi::InterfaceBuilder::registerNib(kZUStrangerDynamicClass, [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat width = screen.size.width;
    const UIColor dark(63.0 / 255, 69.0 / 255, 63.0 / 255, 1), grey(117.0 / 255, 117.0 / 255, 117.0 / 255, 1);
    // Below the navigation bar.
    constexpr CGFloat top = 64;
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    auto bg = std::make_shared<UIImageView>(CGRectMake(0, top, width, 220));
    bg->setBackgroundColor(dark);
    bg->setClipsToBounds(true);
    bg->setContentMode(UIViewContentMode::ScaleAspectFill);
    // 90 points square and centred, at x = 142.5 on a screen 375 wide. The corner radius of 45 set
    // in viewWillAppear makes it a circle, so the two numbers change together.
    auto avatar = std::make_shared<UIImageView>(CGRectMake((width - 90) / 2, top + 30, 90, 90));
    auto nick = zu_stranger_dynamic_view_controller::makeLabel(CGRectMake(20, top + 130, width - 40, 24), 17,
                                                               UIColor::whiteColor());
    auto profile = zu_stranger_dynamic_view_controller::makeLabel(CGRectMake(20, top + 158, width - 40, 20), 13,
                                                                  UIColor::whiteColor());
    // Starts where the cover ends. The figures and captions are placed over it in the root's
    // coordinates, not inside it, so moving the panel means moving them too.
    auto panel = std::make_shared<UIView>(CGRectMake(0, top + 220, width, 84));
    panel->setBackgroundColor(UIColor::whiteColor());
    const CGFloat third = width / 3;
    auto stock = zu_stranger_dynamic_view_controller::makeLabel(CGRectMake(0, top + 238, third, 28), 20, dark);
    auto income = zu_stranger_dynamic_view_controller::makeLabel(CGRectMake(third, top + 238, third, 28), 20, dark);
    auto inquiries =
        zu_stranger_dynamic_view_controller::makeLabel(CGRectMake(third * 2, top + 238, third, 28), 20, dark);
    const char* captions[] = {"仓位", "收益率", "打听"};
    auto info = zu_stranger_dynamic_view_controller::makeLabel(CGRectMake(20, top + 330, width - 40, 44), 14, grey);
    // kMayAddInfo contains a line break and needs both lines.
    info->setNumberOfLines(2);
    info->setText(kMayAddInfo);
    auto button = tavi::makeUI<UIButton>(CGRectMake(40, top + 394, width - 80, 44));
    button->setTitle(kMayAdd, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->setBackgroundColor(UIColor(255.0 / 255, 77.0 / 255, 85.0 / 255, 1));
    // The order is the stacking order: the cover comes before the avatar and names, and the panel
    // before the figures, or they would be hidden behind it.
    for (const std::shared_ptr<UIView>& view :
         std::vector<std::shared_ptr<UIView>>{bg, avatar, nick, profile, panel, stock, income, inquiries, info, button}) {
      root->addSubview(view);
    }
    // Each caption shares its column with a figure: on a width of 375 the columns start at 0, 125
    // and 250. The figures end at top + 266, four points above the captions.
    for (int i = 0; i < 3; ++i) {
      auto caption =
          zu_stranger_dynamic_view_controller::makeLabel(CGRectMake(third * i, top + 270, third, 20), 12, grey);
      caption->setText(captions[i]);
      root->addSubview(caption);
    }
    // With any other owner the root is still returned, but no outlet is filled and the button has
    // no action.
    if (auto page = std::dynamic_pointer_cast<ZUStrangerDynamicViewController>(owner)) {
      page->bgImageView = bg;
      page->avatarImageView = avatar;
      page->nicknameLabel = nick;
      page->profileLabel = profile;
      page->stockRatioLabel = stock;
      page->incomeRatioLabel = income;
      page->inquireNumLabel = inquiries;
      page->infoLabel = info;
      page->addFriendButton = button;
      button->addTarget(page, &ZUStrangerDynamicViewController::actionAddFriend, UIControlEventTouchUpInside);
      page->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
  tavi::InterfaceBuilder::registerNib("ZUStrangerDynamicEmptyView", [](const std::shared_ptr<UIResponder>&) {
    auto empty = tavi::makeUI<ZUStrangerDynamicEmptyView>(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, 200));
    empty->infoLabel = zu_stranger_dynamic_view_controller::makeLabel(
        empty->bounds(), 14, UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1));
    // The label starts at the size of the empty view and then follows it when a container resizes
    // it.
    empty->infoLabel->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    empty->addSubview(empty->infoLabel);
    return std::vector<std::shared_ptr<tavi::Object>>{empty};
  });
}

std::shared_ptr<ZUStrangerDynamicEmptyView> ZUStrangerDynamicEmptyView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStrangerDynamicEmptyView>("ZUStrangerDynamicEmptyView");
}

void ZUStrangerDynamicEmptyView::updateInformation(const std::string& text) {
  // The label is set by the factory, so a view made any other way ignores the text.
  if (infoLabel) infoLabel->setText(text);
}

ZUStrangerDynamicViewController::~ZUStrangerDynamicViewController() {
  // The observers were added under this pointer, so they are removed with it; the centre would
  // otherwise keep entries for a page that is gone.
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZUStrangerDynamicViewController::initViews() {
  ZUBaseViewController::initViews();
  setTitle("动态");
  std::weak_ptr<ZUStrangerDynamicViewController> weak = sharedAs<ZUStrangerDynamicViewController>();
  // The user may accept a request while the person looks at their page: it should then be their
  // friend's page, as it is when opened again.
  for (const char* name : {ZephYunManager::kAddFriendNotification, ZUFriendsDataSource::kFriendsStoredNotification}) {
    // The block holds the page weakly, so being registered does not keep the page alive.
    tavi::NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [weak](const tavi::Notification&) {
      if (auto page = weak.lock()) page->askFriendship();
    });
  }
}

void ZUStrangerDynamicViewController::askFriendship() {
  // Embedded, the page is its container's to replace; by number, it is nobody's yet before the lookup.
  if (!std::dynamic_pointer_cast<UINavigationController>(parentViewController()) || userId == 0) return;
  std::weak_ptr<ZUStrangerDynamicViewController> weak = sharedAs<ZUStrangerDynamicViewController>();
  // The answer comes later, when the page may be gone. Only relation 1 swaps the page; any other
  // answer leaves it as it is.
  askFriendRelation(userId, [weak](long long relation) {
    auto page = weak.lock();
    if (page && relation == 1) page->showFriendsPage();
  });
}

void ZUStrangerDynamicViewController::showFriendsPage() {
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(parentViewController());
  if (!navigation) return;
  auto stack = navigation->viewControllers();
  // Looked up afresh, because the page may have left the stack while the relation was being asked.
  // Both notifications can also lead here, and after the first swap the second finds no page to
  // replace.
  auto at = std::find(stack.begin(), stack.end(), sharedAs<UIViewController>());
  if (at == stack.end()) return;
  const long long id = userId;
  auto page = ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [&](ZUUserPageScreen& s) {
    s.setUserId(id);
    s.setFrom(1);
  });
  // Without a replacement the stack stays untouched and the stranger's page remains.
  if (!page) return;
  // Carried over so that the bottom bar stays as it was under this page.
  page->setHidesBottomBarWhenPushed(hidesBottomBarWhenPushed());
  *at = page;
  // Only this page's place in the copied stack has changed: list, stranger, chat becomes list,
  // friend, chat. There is no animation, so the swap does not look like a push.
  navigation->setViewControllers(std::move(stack), false);
}

void ZUStrangerDynamicViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Reset before the record is requested, because the lookup's answer reads it. Opened by number
  // with userId 0, the count waits for that answer. On a later appearance the id is known, the
  // count is asked at once, and the flag stops the answer from asking again.
  countAsked_ = false;
  requestRecord();
  // A page opened by number asks the count once the lookup gave the id.
  if (mobile.empty() || userId != 0) requestInquireCount();
  if (avatarImageView) {
    // Half of the avatar's 90 points; clipping is needed for the picture itself to be cut to the
    // circle.
    avatarImageView->layer().setCornerRadius(45);
    avatarImageView->setClipsToBounds(true);
    avatarImageView->layer().setBorderColor(UIColor(1, 1, 1, 0.95));
    avatarImageView->layer().setBorderWidth(3);
  }
  if (addFriendButton) addFriendButton->layer().setCornerRadius(18);
}

void ZUStrangerDynamicViewController::requestRecord() {
  std::weak_ptr<ZUStrangerDynamicViewController> weak = sharedAs<ZUStrangerDynamicViewController>();
  auto& client = ZURequestManager::manager();
  // A mobile number takes precedence even when the id is already known. This query answers with a
  // list of matches, while the one by id answers with the record itself.
  if (!mobile.empty()) {
    client.requestNodeUserWithFunctionName("func_query_match_user", Json(), Json{{"mobile", mobile}},
                                           [weak](const ZUResult& result, const std::optional<ZUError>& error) {
      auto page = weak.lock();
      if (!page) return;
      // Hidden before the error check, so that a failed request does not leave the indicator on
      // the page.
      ZUHintTool::tool().hideHUDInView(page->view());
      if (error || !result) return;
      auto list = result->find("data_list");
      // No match leaves the page as drawn and userId unchanged.
      if (list == result->end() || !list->is_array() || list->empty()) return;
      const Json& first = list->front();
      // Copies the first match, since the reference points into the answer and the page draws from
      // the record again later.
      page->userInfoDict = std::make_shared<const Json>(first);
      if (first.is_object() && first.contains("user_id")) page->userId = tavi::longLongValue(first["user_id"]);
      page->updateDatas();
      // The first moment the count can be asked for a page opened by number.
      if (!page->countAsked_ && page->userId != 0) page->requestInquireCount();
    });
    return;
  }
  client.requestNodeUserWithFunctionName("func_user_query", Json(), Json{{"user_id", userId}},
                                         [weak](const ZUResult& result, const std::optional<ZUError>& error) {
    auto page = weak.lock();
    if (!page) return;
    ZUHintTool::tool().hideHUDInView(page->view());
    if (error || !result) return;
    page->userInfoDict = result;
    page->updateDatas();
  });
}

void ZUStrangerDynamicViewController::requestInquireCount() {
  // Set when the request is sent, not when it is answered, so a lookup finishing in between does
  // not send a second one.
  countAsked_ = true;
  std::weak_ptr<ZUStrangerDynamicViewController> weak = sharedAs<ZUStrangerDynamicViewController>();
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_track_query", Json(), Json{{"user_id", userId}}, [weak](const ZUResult& result, const std::optional<ZUError>& error) {
        auto page = weak.lock();
        // A failure keeps the count from before.
        if (!page || error || !result) return;
        auto list = result->find("data_list");
        // The count is the length of the list, so three entries show as 3; an answer without a
        // list counts as 0.
        page->inquireNum = list != result->end() && list->is_array() ? static_cast<long long>(list->size()) : 0;
        // If the record is not there yet this draws nothing, but inquireNum is kept and appears
        // when the record arrives.
        page->updateDatas();
      });
}

void ZUStrangerDynamicViewController::updateDatas() {
  // The outlets are filled together by the factory, so nicknameLabel stands for all of them.
  if (!userInfoDict || !nicknameLabel) return;
  const Json& info = *userInfoDict;
  tavi::setImageWithURL(avatarImageView, tavi::stringValue(info, "user_avatar"), nullptr);
  nicknameLabel->setText(tavi::stringValue(info, "nick_name"));
  profileLabel->setText(tavi::oneLine(tavi::stringValue(info, "profile")));
  auto ratio = [&](const char* key) {
    // A missing ratio counts as 0. The value passes through float, which leaves about seven
    // significant digits, plenty for the two decimals shown.
    return info.is_object() && info.contains(key) ? static_cast<double>(static_cast<float>(tavi::doubleValue(info[key]))) : 0.0;
  };
  showRatio(*stockRatioLabel, ratio("stock_ratio"));
  showRatio(*incomeRatioLabel, ratio("income_ratio"));
  inquireNumLabel->setText(std::to_string(inquireNum));

  // Put back on every redraw, so the page has a cover when the record names none or its picture
  // cannot be loaded.
  bgImageView->setImage(UIImage::imageNamed("bg_dynamic_default"));
  const std::string background = tavi::stringValue(info, "backgroud");
  // Blurred off the main thread, as the own page's cover; the page's latest drawing wins.
  const uint64_t request = ++coverRequest_;
  std::weak_ptr<ZUStrangerDynamicViewController> weak = sharedAs<ZUStrangerDynamicViewController>();
  tavi::loadImageWithURL(background, background, [weak, request](std::shared_ptr<UIImage> image) {
    auto page = weak.lock();
    if (!page || !image || page->coverRequest_ != request) return;
    auto show = [weak, request](const UIImagePtr& shown) {
      auto self = weak.lock();
      // Checked again, since another redraw may have happened while the picture was being blurred.
      if (!self || self->coverRequest_ != request || !self->bgImageView) return;
      auto view = self->bgImageView;
      view->setImage(shown);
      // Made transparent without animation first, so that the fade to 1 has somewhere to start.
      view->setAlpha(0);
      UIView::animateWithDuration(0.2, [view] { view->setAlpha(1); });
    };
    // When the blur is not taken on, the picture is shown as it came.
    if (!UIImageCreate::blurOnPictureQueue(image, show)) show(image);
  });

  // A request on its way keeps its button: the page's data answering late does not offer it again.
  if (adding_) return;
  // 0 offers the request and 1 shows it as waiting; any other value leaves the text and button
  // unchanged.
  if (matchFlag == 0) {
    infoLabel->setText(kMayAddInfo);
    addFriendButton->setTitle(kMayAdd, UIControlStateNormal);
    addFriendButton->setEnabled(true);
  } else if (matchFlag == 1) {
    infoLabel->setText(kSentInfo);
    addFriendButton->setTitle(kWaiting, UIControlStateNormal);
    addFriendButton->setEnabled(false);
  }
}

void ZUStrangerDynamicViewController::actionAddFriend() {
  // One request: taps while it is on its way, or once it waits for the stranger, send none.
  addFriendButton->setEnabled(false);
  // matchFlag stays 0 until the server answers, so without this flag a redraw in between would
  // enable the button again.
  adding_ = true;
  addFriendButton->setTitle("正在添加...", UIControlStateNormal);
  std::weak_ptr<ZUStrangerDynamicViewController> weak = sharedAs<ZUStrangerDynamicViewController>();
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_friend_add", Json(), Json{{"source_channel", 2}, {"to_user_id", userId}},
      [weak](const ZUResult&, const std::optional<ZUError>& error) {
        auto page = weak.lock();
        if (!page) return;
        // Cleared for both outcomes, so later redraws follow matchFlag again.
        page->adding_ = false;
        // matchFlag is still 0 here, so the button returns to its first state and the user can try
        // again.
        if (error) {
          page->addFriendButton->setTitle(kMayAdd, UIControlStateNormal);
          page->addFriendButton->setEnabled(true);
          return;
        }
        // Sent: from now on the page is one whose request waits for the stranger.
        page->matchFlag = 1;
        // The button stays disabled from the tap; only its title changes.
        page->addFriendButton->setTitle(kWaiting, UIControlStateNormal);
        page->infoLabel->setText(kSentInfo);
        // Sent only after the server has taken the request, with the id as decimal text.
        zufriends::sendAddFriendCommand(std::to_string(page->userId));
        // The block is optional, and it runs last, when the page already shows the waiting state.
        if (page->acceptMatchBlock) page->acceptMatchBlock(page->userId);
      });
}
