/*
 * Lists the waiting friend requests in a table, where a row is accepted with its button, ignored
 * by deleting it, or followed to the person's page through the avatar. requestMatches fills
 * receviedMatchs_ when the screen appears and when a new request is announced while it is on top;
 * the table's callbacks draw from that list. Cells report back by row number, which travels in the
 * accept button's tag. Both answers go through addFriendWithRow, whose callback looks the record
 * up again by user id because rows may have moved by then.
 */
#include "match/zu_received_new_match_view_controller.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "app/zu_sign_in_alerts.h"
#include "chat/app/zephyun_manager.h"
#include "friends/friends_routes.h"
#include "match/match_routes.h"
#include "match/zu_match_common.h"
#include "quotekit/views/rise_fall_colors.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert.h"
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
// Added to the row to make the accept button's tag: row 3 becomes 1003 in cellForRowAtIndexPath,
// and the cell subtracts the base again before calling its delegate.
constexpr int kAcceptTagBase = 1000;
namespace zu_received_new_match_view_controller {
constexpr float kHintDelay = 1.5;
constexpr float kUntilHidden = 2147483648.0f;
}  // namespace zu_received_new_match_view_controller
constexpr int64_t kAlreadyFriends = 10040;

std::string errorInfo(const ZUError& error) {
  const auto* info = error.userInfo ? tavi::jsonFind(*error.userInfo, "error_info") : nullptr;
  return info ? tavi::stringValue(*info) : std::string();
}

}  // namespace

// Maps a one-digit source code to its label by using the digit as an index, so 2 gives 附近的人. The
// check admits exactly the ten digits that kNames covers; an empty string, 10 or a letter gives
// nullopt. The names must therefore keep their order.
std::optional<std::string> friendSourceWithTag(const std::string& code) {
  static const char* const kNames[] = {"系统添加", "Match面对面", "附近的人", "Match持仓", "Match口令",
                                        "通讯录添加", "短信邀请", "好友搜索", "好友推荐", "群邀请"};
  if (code.size() != 1 || code[0] < '0' || code[0] > '9') return std::nullopt;
  return kNames[code[0] - '0'];
}

// ---- Rows

void ZUNewMatchTableViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  // Worked out from the right: the button takes 70 points with a margin of 15, and the text ends 8
  // before it. A width of 375 gives a text end of 282, a stock width of 100 and the profit from
  // 174 to 282; a width of 320 gives 227, so the stock shrinks to 83 and the profit keeps its 70.
  const CGFloat w = contentView()->bounds().size.width;
  const CGFloat buttonX = w - 85;
  const CGFloat textEnd = buttonX - 8;
  if (auto button = acceptBtn.lock()) button->setFrame(CGRectMake(buttonX, 22, 70, 30));
  if (auto name = nameLabel.lock()) name->setFrame(CGRectMake(74, 15, std::max<CGFloat>(0, textEnd - 74), 22));
  // The profit keeps 70 points (a signed percentage with two decimals); the stock takes the rest, up to 100.
  const CGFloat stockWidth = std::clamp<CGFloat>(textEnd - 74 - 70, 0, 100);
  if (auto stock = stockLabel.lock()) stock->setFrame(CGRectMake(74, 41, stockWidth, 18));
  if (auto profit = profitLabel.lock()) {
    profit->setFrame(CGRectMake(74 + stockWidth, 41, std::max<CGFloat>(0, textEnd - 74 - stockWidth), 18));
  }
}

void ZUNewMatchTableViewCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  setSelectionStyle(UITableViewCellSelectionStyle::None);
  if (auto avatar = headerImageView.lock()) {
    // Image views ignore touches by default, so the tap recogniser would not fire without this.
    avatar->setUserInteractionEnabled(true);
    avatar->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
        tavi::bindAction(std::static_pointer_cast<ZUNewMatchTableViewCell>(shared_from_this()), &ZUNewMatchTableViewCell::tapAvatarView)));
  }
}

void ZUNewMatchTableViewCell::renderMatchInfo(const Json& record) {
  if (auto label = nameLabel.lock()) label->setText(tavi::stringValue(record, "nick_name"));
  if (auto label = stockLabel.lock()) label->setText(tavi::stringValue(record, "stock_name"));
  if (auto avatar = headerImageView.lock())
    tavi::setImageWithURL(avatar, tavi::stringValue(record, "user_avatar"),
                          UIImage::imageNamed("icon_avatar_default"));
  if (auto label = profitLabel.lock()) {
    const auto figure = zumatch::cardIncome(record, tavi::kFlatColor);
    label->setText(figure.text);
    label->setTextColor(figure.colour);
  }
  // A friend_status of 1 marks a sender already accepted. The title set here is also the cell's
  // state, since acceptClick compares it with 接受, so the texts in both places must change
  // together.
  if (auto button = acceptBtn.lock()) {
    const bool added = tavi::stringValue(record, "friend_status") == "1";
    button->setTitle(added ? "已添加" : "接受", UIControlStateNormal);
    button->setBackgroundColor(grey(added ? 155 : 74));
  }
}

void ZUNewMatchTableViewCell::acceptClick() {
  auto button = acceptBtn.lock();
  if (!button || button->titleForState(UIControlStateNormal) != "接受" || !delegate) return;
  delegate->selectedAcceptBtn(button->tag() - kAcceptTagBase, "1");
}

void ZUNewMatchTableViewCell::tapAvatarView() {
  auto button = acceptBtn.lock();
  // The row is read from the accept button's tag, which serves the whole cell, so the avatar needs
  // no tag of its own.
  if (button && delegate) delegate->tapHeadImageAction(button->tag() - kAcceptTagBase);
}

// ---- The screen

ZUReceivedNewMatchViewController::ZUReceivedNewMatchViewController() : ZUBaseViewController("ZUReceivedNewMatchViewController") {}
ZUReceivedNewMatchViewController::~ZUReceivedNewMatchViewController() {
  // The observer was registered under this address, so it has to go before the object does.
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZUReceivedNewMatchViewController::clearNewMatchFlag() {
  auto& defaults = tavi::UserDefaults::standard();
  defaults.setBool(false, ZUProfileManager::manager().userId().value_or("") + "_NewMatch");
  if (!defaults.synchronize()) tavi::logMessage(tavi::LogLevel::Warning, "Match", "new-match flag not written yet");
}

void ZUReceivedNewMatchViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  auto self = std::static_pointer_cast<ZUReceivedNewMatchViewController>(shared_from_this());
  setTitle("新的Match");
  UIViewControllerNavBar::addRightBarButtonItem(*this, nullptr, std::string("清空"), zumatch::pingFang(16), grey(117),
                                                tavi::bindAction(self, &ZUReceivedNewMatchViewController::clearoutRecivedMatch));
  clearNewMatchFlag();
  // A request that arrives while the person looks at the list belongs in it then, not at the next
  // opening; the chat manager announces only those to the user signed in. Under another screen,
  // the list asks again as it shows.
  std::weak_ptr<ZUReceivedNewMatchViewController> weak = self;
  tavi::NotificationCenter::defaultCenter().addObserver(
      this, ZephYunManager::kMatchFriendNotification, nullptr, [weak](const tavi::Notification&) {
        auto screen = weak.lock();
        auto navigation = screen ? screen->navigationController() : nullptr;
        if (!screen || !screen->view()->window() || (navigation && navigation->topViewController() != screen)) return;
        screen->clearNewMatchFlag();
        screen->requestMatches();
      });
  if (auto table = tableView.lock()) {
    table->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    table->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    table->registerNib(ZUNewMatchTableViewCell::kIdentifier, ZUNewMatchTableViewCell::kIdentifier);
    // Above the rows, at the right: the same requests as large cards, one at a time.
    const CGFloat w = table->bounds().size.width;
    auto header = tavi::makeUI<UIView>(CGRectMake(0, 0, w, 36));
    // On a table 375 wide the button spans x 288 to 360, and the flexible left margin keeps it 15
    // points from the right edge when the table is resized.
    auto cards = zumatch::button(CGRectMake(w - 15 - 72, 4, 72, 28), "卡片查看", zumatch::pingFang(14), grey(74));
    cards->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    cards->addTarget(self, &ZUReceivedNewMatchViewController::showMatchCards, UIControlEventTouchUpInside);
    header->addSubview(cards);
    table->setTableHeaderView(header);
    cardsButton = cards;
  }
}

void ZUReceivedNewMatchViewController::showMatchCards() {
  auto nav = navigationController();
  // The card screen is made by class name, so this file does not need its header; if the factory
  // returns nothing, nothing is pushed.
  auto cards = ZUViewControllerFactory::viewControllerWithClass(kZUReceivedMatchClass);
  if (nav && cards) nav->pushViewController(cards, true);
}

void ZUReceivedNewMatchViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Asked on each appearance, so the list catches up with requests answered on the card screen
  // pushed from here.
  requestMatches();
}

void ZUReceivedNewMatchViewController::requestMatches() {
  auto table = tableView.lock();
  // Old rows go before the question is sent, so none can be answered while the fresh list is on
  // its way, and a failed request leaves the placeholder rather than old rows.
  if (!receviedMatchs_.empty()) {
    receviedMatchs_.clear();
    if (table) table->reloadData();
  }
  ZUHintTool::tool().showHUD("获取新的Match", zu_received_new_match_view_controller::kUntilHidden, view());
  // The request keeps the screen until its answer.
  auto self = std::static_pointer_cast<ZUReceivedNewMatchViewController>(shared_from_this());
  ZUHttpsRequestManager::manager().requestNewMatchListCompleteBlock([self](const ZUResult& result, const std::optional<ZUError>& error) {
    ZUHintTool::tool().hideHUDInView(self->view());
    const auto list = error ? std::nullopt : zumatch::dataList(zumatch::answerCopy(result), "func_new_match_query");
    if (list && !list->empty()) {
      self->receviedMatchs_.assign(list->begin(), list->end());
      if (auto t = self->tableView.lock()) t->reloadData();
      self->showWarningNoMessages(false);
    } else {
      self->showWarningNoMessages(true);
    }
  });
}

long ZUReceivedNewMatchViewController::numberOfRowsInSection(UITableView&, long) { return static_cast<long>(receviedMatchs_.size()); }

UITableViewCellPtr ZUReceivedNewMatchViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUNewMatchTableViewCell>(table.dequeueReusableCellWithIdentifier(ZUNewMatchTableViewCell::kIdentifier, indexPath));
  if (!cell || static_cast<size_t>(indexPath.row) >= receviedMatchs_.size()) return cell;
  // Set anew each time a cell is handed out, because a reused cell still has the tag of the row it
  // showed before.
  if (auto button = cell->acceptBtn.lock()) button->setTag(indexPath.row + kAcceptTagBase);
  cell->delegate = this;
  cell->renderMatchInfo(receviedMatchs_[static_cast<size_t>(indexPath.row)]);
  return cell;
}

void ZUReceivedNewMatchViewController::selectedAcceptBtn(long row, const std::string& friendStatus) { addFriendWithRow(row, friendStatus); }

void ZUReceivedNewMatchViewController::commitEditingStyle(UITableView&, UITableViewCellEditingStyle style, const NSIndexPath& indexPath) {
  // Deleting a row means ignoring the request, status 3. The row stays until the server has agreed
  // and is removed in addFriendWithRow's callback.
  if (style == UITableViewCellEditingStyle::Delete) addFriendWithRow(indexPath.row, "3");
}

void ZUReceivedNewMatchViewController::addFriendWithRow(long row, const std::string& action) {
  if (receviedMatchs_.empty() || row < 0 || static_cast<size_t>(row) >= receviedMatchs_.size()) return;
  // The record is copied because requestMatches may empty the list before the server replies, and
  // the callback still needs the sender's details to store them.
  const Json record = receviedMatchs_[static_cast<size_t>(row)];
  const Json userId = record.contains("user_id") ? record["user_id"] : Json("");
  // insert reports false if this sender's answer is still on its way, so a second tap sends
  // nothing. The key is the id's JSON text, the same that the callback erases.
  if (!answering_.insert(userId.dump()).second) return;
  // The answer must take effect even if the screen has been closed: the sender is stored and
  // greeted through the managers, and only the steps that touch the list need the screen.
  std::weak_ptr<ZUReceivedNewMatchViewController> weak = std::static_pointer_cast<ZUReceivedNewMatchViewController>(shared_from_this());
  ZUHttpsRequestManager::manager().requestAnswerFriendInventWithInfo(
      Json{{"to_user_id", userId}, {"friend_status", action}}, [weak, record, userId, action](const ZUResult&, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (self) self->answering_.erase(userId.dump());
        // The record now at its place, if the screen and the record are still there.
        auto find = [&]() -> Json* {
          if (!self) return nullptr;
          for (auto& r : self->receviedMatchs_) {
            if (r.value("user_id", Json()) == userId) return &r;
          }
          return nullptr;
        };
        if (error && error->code == kAlreadyFriends) {
          ZUHintTool::tool().showTextHUD("已是好友关系", zu_received_new_match_view_controller::kHintDelay);
          if (auto* r = find()) (*r)["friend_status"] = "1";
          return;
        }
        if (error) {
          ZUHintTool::tool().showTextHUD(errorInfo(*error), zu_received_new_match_view_controller::kHintDelay);
          return;
        }
        if (action == "1") {
          ZUCoreDataIMManager::manager().insertUesr(ZUUserModel::initWithUserInfo(record));
          zumatch::sendAcceptMessage(tavi::stringValue(userId));
          // An accepted row is not removed but marked 1, so the reload draws it as 已添加 and
          // acceptClick ignores it from then on.
          if (auto* r = find()) (*r)["friend_status"] = "1";
          ZUHintTool::tool().showTextHUD("勾搭成功", zu_received_new_match_view_controller::kHintDelay);
          if (self) {
            if (auto table = self->tableView.lock()) table->reloadData();
          }
          return;
        }
        ZUHintTool::tool().showTextHUD("已忽视", zu_received_new_match_view_controller::kHintDelay);
        if (!self) return;
        // The place is searched again because the row number from the tap may be stale: if row 0
        // was removed meanwhile, the record from row 2 is now at row 1.
        for (size_t i = 0; i < self->receviedMatchs_.size(); ++i) {
          if (self->receviedMatchs_[i].value("user_id", Json()) != userId) continue;
          self->receviedMatchs_.erase(self->receviedMatchs_.begin() + static_cast<long>(i));
          if (auto table = self->tableView.lock()) {
            table->beginUpdates();
            table->deleteRowsAtIndexPaths({NSIndexPath::indexPathForRow(static_cast<long>(i), 0)}, UITableViewRowAnimation::None);
            table->endUpdates();
          }
          break;
        }
      });
}

// Opens the page of the person in this row. A record without user_id passes 0, while a missing
// navigation controller or a row outside the list does nothing.
void ZUReceivedNewMatchViewController::tapHeadImageAction(long row) {
  auto nav = navigationController();
  if (!nav || row < 0 || static_cast<size_t>(row) >= receviedMatchs_.size()) return;
  const auto* id = tavi::jsonFind(receviedMatchs_[static_cast<size_t>(row)], "user_id");
  auto page = ZUScreenWithClass<ZUTradeDymaicScreen>(kZUTradeDymaicClass, [&](ZUTradeDymaicScreen& s) {
    s.setUserId(id ? tavi::integerValue(*id) : 0);
  });
  if (page) nav->pushViewController(page, true);
}

void ZUReceivedNewMatchViewController::clearoutRecivedMatch() {
  if (receviedMatchs_.empty()) {
    showAlertWithMessage("现在没有新的Match，不用清空哦");
    return;
  }
  // A record without friend_status has not been answered, and one such record is enough for the
  // warning text: with two records marked 1 and one unmarked, pending is true. The second text
  // appears only when each record has a status.
  bool pending = false;
  for (const auto& r : receviedMatchs_)
    pending = pending || tavi::stringValue(r, "friend_status").empty();
  auto alert = UIAlertController::alertControllerWithTitle(
      std::nullopt, pending ? "还有暂未接受的请求\n确定清空新的Match吗" : "新的Match已全部添加，确定清空当前Match列表吗",
      UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
  std::weak_ptr<ZUReceivedNewMatchViewController> weak = std::static_pointer_cast<ZUReceivedNewMatchViewController>(shared_from_this());
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default, [weak](UIAlertAction&) {
    ZUHttpsRequestManager::manager().requestClearMatchListCompleteBlock([weak](const ZUResult&, const std::optional<ZUError>& error) {
      // The failure hint comes before the weak pointer is locked, so the person hears of it even
      // after leaving the screen. The list is emptied only once the server has agreed.
      if (error) {
        ZUHintTool::tool().showTextHUD("清空失败", zu_received_new_match_view_controller::kHintDelay);
        return;
      }
      auto self = weak.lock();
      if (!self) return;
      self->receviedMatchs_.clear();
      if (auto table = self->tableView.lock()) table->reloadData();
      self->showWarningNoMessages(true);
    });
  }));
  presentViewController(alert, true);
  ZUSignInAlerts::closeAtSignOut(alert);
}

std::shared_ptr<UIView> ZUReceivedNewMatchViewController::noMessageView() {
  // Built on first use and kept, so a list that never runs empty does not pay for it. A view of
  // 375 by 667 puts it at x 112.5 and y 262, the centre; the position comes from the bounds at
  // that moment.
  if (!noMessageView_) {
    const CGRect b = view()->bounds();
    noMessageView_ = tavi::makeUI<UIView>(CGRectMake((b.size.width - 150) / 2, (b.size.height - 143) / 2, 150, 143));
    auto image = tavi::makeUI<UIImageView>(CGRectMake(11, 33, 128, 77));
    image->setImage(UIImage::imageNamed("noMatchMessage"));
    auto label = zumatch::label(CGRectMake(0, 110, 150, 33), UIFont::systemFontOfSize(12), grey(135), 1);
    label->setText("暂无新的Match请求");
    noMessageView_->addSubview(image);
    noMessageView_->addSubview(label);
  }
  return noMessageView_;
}

void ZUReceivedNewMatchViewController::showWarningNoMessages(bool show) {
  if (!show) {
    // Hiding must not build the placeholder, hence the member is used here and not
    // noMessageView().
    if (noMessageView_) noMessageView_->setHidden(true);
    return;
  }
  auto placeholder = noMessageView();
  if (!placeholder->superview()) view()->addSubview(placeholder);
  placeholder->setHidden(false);
  view()->bringSubviewToFront(placeholder);
}

// ---- The interface files

void registerZUReceivedNewMatchViewControllerNib() {
  // Registered under the cell's reuse identifier, the name viewDidLoad hands to the table. The
  // frames are starting values, which layoutSubviews replaces.
  tavi::InterfaceBuilder::registerNib(ZUNewMatchTableViewCell::kIdentifier, [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto cell = tavi::makeUI<ZUNewMatchTableViewCell>(UITableViewCellStyle::Default, ZUNewMatchTableViewCell::kIdentifier);
    cell->setFrame(CGRectMake(0, 0, w, 75));
    auto content = cell->contentView();
    auto avatar = tavi::makeUI<UIImageView>(CGRectMake(15, 14, 47, 47));
    avatar->layer().setCornerRadius(23.5);
    avatar->setClipsToBounds(true);
    avatar->setBackgroundColor(grey(216));
    auto name = zumatch::label(CGRectMake(74, 15, w - 180, 22), zumatch::pingFang(16), grey(51));
    auto stock = zumatch::label(CGRectMake(74, 41, 100, 18), zumatch::pingFang(13), grey(117));
    auto profit = zumatch::label(CGRectMake(174, 41, w - 280, 18), zumatch::pingFang(13), grey(117));
    auto accept = zumatch::button(CGRectMake(w - 85, 22, 70, 30), "接受", zumatch::pingFang(14), UIColor::whiteColor());
    accept->layer().setCornerRadius(4);
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{avatar, name, stock, profit, accept}) content->addSubview(v);
    // The cell's outlets are weak and the content view owns the views, so they have to be added to
    // it before this function's own pointers end.
    cell->headerImageView = avatar;
    cell->nameLabel = name;
    cell->stockLabel = stock;
    cell->profitLabel = profit;
    cell->acceptBtn = accept;
    accept->addTarget(cell, &ZUNewMatchTableViewCell::acceptClick, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUReceivedNewMatchViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(grey(244));
    auto table = tavi::makeUI<UITableView>(root->bounds(), UITableViewStyle::Grouped);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(table);
    // An owner of another class gets no outlets, yet the built root is still returned.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUReceivedNewMatchViewController>(owner)) {
      screenOwner->tableView = table;
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
