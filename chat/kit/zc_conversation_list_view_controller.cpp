#include "chat/kit/zc_conversation_list_view_controller.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "chat/client/zc_im_client.h"
#include "chat/kit/zc_kit_resources.h"
#include "platform/foundation/text.h"
#include "chat/kit/zcim.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_message_content.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/constraint.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

namespace {

namespace zc_conversation_list_view_controller {
UIFont kitFont(CGFloat size) { return UIFont::fontWithName("PingFangSC-Regular", size); }
}  // namespace zc_conversation_list_view_controller

// Pinned rows first, then the newest.
void sortRows(std::vector<std::shared_ptr<ZCConversationModel>>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a->isTop != b->isTop) return a->isTop;
    return a->latestTime() > b->latestTime();
  });
}

namespace zc_conversation_list_view_controller {
std::string digestOf(const ZCConversationModel& model) {
  if (!model.draft.empty()) return ZCKitString("Draft", "[草稿]") + tavi::oneLine(model.draft);
  const auto& content = model.lastestMessage;
  if (!content) return "";
  if (content->respondsToConversationDigest()) return tavi::oneLine(content->conversationDigest());
  if (model.objectName == ZCImageMessage::getObjectName()) return ZCKitString("ImageMessage", "[图片]");
  if (model.objectName == ZCVoiceMessage::getObjectName()) return ZCKitString("VoiceMessage", "[语音]");
  if (model.objectName == ZCLocationMessage::getObjectName()) return ZCKitString("LocationMessage", "[位置]");
  return "";
}
}  // namespace zc_conversation_list_view_controller

std::string timeText(int64_t milliseconds) {
  if (milliseconds <= 0) return "";
  const double time = static_cast<double>(milliseconds) / 1000.0;
  const double now = tavi::Clock::current().now();
  const std::string day = tavi::formatDate(time, "yyyy-MM-dd");
  if (day == tavi::formatDate(now, "yyyy-MM-dd")) return tavi::formatDate(time, "HH:mm");
  if (day == tavi::formatDate(now - 86400, "yyyy-MM-dd")) return ZCKitString("Yesterday", "昨天");
  return tavi::formatDate(time, "yyyy-MM-dd");
}

}  // namespace

// ---- ZCConversationCell

void ZCConversationCell::didInit() {
  ZCConversationBaseCell::didInit();
  headerImageView = std::make_shared<UIImageView>(CGRectMake(10, 10, 46, 46));
  headerImageView->layer().setCornerRadius(4);
  headerImageView->setClipsToBounds(true);
  conversationTitle = std::make_shared<UILabel>(CGRectMake(66, 12, 200, 22));
  conversationTitle->setFont(zc_conversation_list_view_controller::kitFont(16));
  messageContentLabel = std::make_shared<UILabel>(CGRectMake(66, 36, 250, 18));
  messageContentLabel->setFont(zc_conversation_list_view_controller::kitFont(13));
  messageContentLabel->setTextColor(UIColor(0.55, 0.55, 0.55, 1));
  messageCreatedTimeLabel = std::make_shared<UILabel>(CGRectMake(0, 12, 80, 18));
  messageCreatedTimeLabel->setFont(zc_conversation_list_view_controller::kitFont(12));
  messageCreatedTimeLabel->setTextColor(UIColor(0.6, 0.6, 0.6, 1));
  messageCreatedTimeLabel->setTextAlignment(NSTextAlignment::Right);
  bubbleTipLabel = std::make_shared<UILabel>(CGRectMake(46, 4, 18, 18));
  bubbleTipLabel->setFont(zc_conversation_list_view_controller::kitFont(11));
  bubbleTipLabel->setTextColor(UIColor::whiteColor());
  bubbleTipLabel->setBackgroundColor(UIColor(1, 0.3, 0.33, 1));
  bubbleTipLabel->setTextAlignment(NSTextAlignment::Center);
  bubbleTipLabel->layer().setCornerRadius(9);
  bubbleTipLabel->setClipsToBounds(true);
  for (const auto& view : std::vector<std::shared_ptr<UIView>>{headerImageView, conversationTitle, messageContentLabel,
                                                               messageCreatedTimeLabel, bubbleTipLabel}) {
    contentView()->addSubview(view);
  }
}

void ZCConversationCell::setDataModel(const std::shared_ptr<ZCConversationModel>& model) {
  ZCConversationBaseCell::setDataModel(model);
  if (!model) return;
  const CGFloat width = bounds().size.width > 0 ? bounds().size.width : 375;
  messageCreatedTimeLabel->setFrame(CGRectMake(width - 90, 12, 80, 18));
  messageCreatedTimeLabel->setText(timeText(model->latestTime()));
  messageContentLabel->setText(zc_conversation_list_view_controller::digestOf(*model));
  bubbleTipLabel->setHidden(model->unreadMessageCount <= 0);
  bubbleTipLabel->setText(model->unreadMessageCount > 99 ? "..." : std::to_string(model->unreadMessageCount));
  showProfile();
}

void ZCConversationCell::showProfile() {
  auto& cache = ZCIM::shareZCIM().infoCache();
  std::string title = model_->conversationTitle;
  std::string portrait;
  if (model_->conversationType == ConversationType_GROUP) {
    if (auto group = cache.cachedGroupInfo(model_->targetId)) {
      title = group->groupName.value_or(title);
      portrait = group->portraitUri.value_or("");
    } else {
      cache.groupInfo(model_->targetId, nullptr);
    }
  } else if (auto user = cache.cachedUserInfo(model_->targetId)) {
    title = user->name();
    portrait = user->portraitUri.value_or("");
  } else {
    cache.userInfo(model_->targetId, nullptr);
  }
  conversationTitle->setText(title.empty() ? model_->targetId : title);
  auto placeholder = ZCKitImage("default_portrait");
  if (portrait.rfind("http://", 0) == 0 || portrait.rfind("https://", 0) == 0) {
    tavi::setImageWithURL(headerImageView, portrait, placeholder);
  } else {
    tavi::setImageWithoutURL(headerImageView, placeholder);
  }
}

// ---- ZCConversationListViewController

tavi::SerialQueue& ZCConversationListViewController::refreshQueue() { return ZCKitStoreQueue(); }

ZCConversationListViewController::~ZCConversationListViewController() {
  for (auto token : observers_) tavi::NotificationCenter::defaultCenter().removeObserver(token);
}

void ZCConversationListViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  auto self = sharedAs<ZCConversationListViewController>();
  conversationListTableView = tavi::makeUI<UITableView>(view()->bounds());
  conversationListTableView->registerClass("ZCConversationCell", [](const std::string&) {
    return std::static_pointer_cast<UITableViewCell>(tavi::makeUI<ZCConversationCell>());
  });
  conversationListTableView->setDataSource(self);
  conversationListTableView->setDelegate(self);
  conversationListTableView->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  view()->addSubview(conversationListTableView);

  auto empty = std::make_shared<UILabel>(CGRectMake(0, 0, view()->bounds().size.width, 40));
  empty->setText(ZCKitString("NoConversation", "暂无会话"));
  empty->setTextAlignment(NSTextAlignment::Center);
  empty->setTextColor(UIColor(0.6, 0.6, 0.6, 1));
  empty->setCenter(CGPointMake(view()->bounds().size.width / 2, view()->bounds().size.height / 3));
  emptyConversationView = empty;
  emptyConversationView->setHidden(true);
  view()->addSubview(emptyConversationView);

  auto network = std::make_shared<UILabel>(CGRectMake(0, 0, view()->bounds().size.width, 36));
  network->setText(ZCKitString("NetworkUnavailable", "当前网络不可用，请检查你的网络设置"));
  network->setFont(zc_conversation_list_view_controller::kitFont(13));
  network->setTextAlignment(NSTextAlignment::Center);
  network->setBackgroundColor(UIColor(1, 0.9, 0.9, 1));
  networkIndicatorView = network;
  networkIndicatorView->setHidden(true);
  view()->addSubview(networkIndicatorView);

  std::weak_ptr<ZCConversationListViewController> weak = self;
  auto& center = tavi::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserverForName(kZCKitDispatchMessageNotification, nullptr, [weak](const tavi::Notification& n) {
    auto list = weak.lock();
    if (!list) return;
    if (list->respondsToDidReceiveMessageNotification()) {
      list->didReceiveMessageNotification(n);
      return;
    }
    // One reload for a batch: at its last message.
    if (n.userInfo().value("left", 0) > 0) return;
    tavi::dispatchMain([weak] {
      if (auto strong = weak.lock()) strong->refreshConversationTableViewIfNeeded();
    });
  }));
  observers_.push_back(center.addObserverForName(kZCKitConnectionStatusChangedNotification, nullptr,
                                                 [weak](const tavi::Notification& n) {
                                                   if (auto list = weak.lock()) {
                                                     list->connectionStatusChanged(n.userInfo().value("status", int64_t{0}));
                                                   }
                                                 }));
  observers_.push_back(center.addObserverForName(kZCKitUserInfoUpdateNotification, nullptr, [weak](const tavi::Notification&) {
    if (auto list = weak.lock(); list && list->conversationListTableView) list->conversationListTableView->reloadData();
  }));
  const int64_t status = ZCIMClient::sharedZCIMClient().getConnectionStatus();
  connected_ = status == ZCConnectionStatusConnected;  // read just below
  connectionStatusChanged(status);
  refreshConversationTableViewIfNeeded();
}

void ZCConversationListViewController::viewDidLayoutSubviews() {
  UIViewController::viewDidLayoutSubviews();
  const CGRect area = view()->bounds();
  const CGFloat top = networkIndicatorView && !networkIndicatorView->isHidden() ? 36 : 0;
  conversationListTableView->setFrame(CGRectMake(0, top, area.size.width, area.size.height - top));
  // The view reaches under the bars (the table's inset keeps its rows clear): the indicator stands
  // below them.
  const CGFloat bars = tavi::topLayoutGuide(sharedAs<UIViewController>())->length();
  networkIndicatorView->setFrame(CGRectMake(0, bars, area.size.width, 36));
}

void ZCConversationListViewController::connectionStatusChanged(int64_t status) {
  const bool connected = status == ZCConnectionStatusConnected;
  if (networkIndicatorView) {
    // A chat signed out on purpose (its user's sign-in ended), or put out by the server because the
    // user signed in on another phone, is no fault of the network: the person is told why elsewhere,
    // and the bar would say otherwise over it.
    const bool sessionEnded = status == ZCConnectionStatusSignedOut || status == ZCConnectionStatusKickedOffline;
    networkIndicatorView->setHidden(!isShowNetworkIndicatorView || connected || sessionEnded);
    view()->setNeedsLayout();
  }
  if (showConnectingStatusOnNavigatorBar) {
    navigationItem().setTitle(status == ZCConnectionStatusConnecting ? ZCKitString("Connecting", "连接中...") : title());
  }
  // The person's conversations are read from their own store, which opens only once the connection
  // names them: a list shown before then has nothing to read, and a returning person whose connect
  // brings no new message would otherwise see it empty until the screen shows again.
  if (connected && !connected_) refreshConversationTableViewIfNeeded();
  connected_ = connected;
}

void ZCConversationListViewController::refreshConversationTableViewIfNeeded() {
  std::weak_ptr<ZCConversationListViewController> weak = sharedAs<ZCConversationListViewController>();
  const auto types = displayConversationTypeArray;
  const uint64_t generation = ++reloadGeneration_;
  refreshQueue().async([weak, types, generation] {
    auto list = weak.lock();
    if (!list) return;
    std::vector<std::shared_ptr<ZCConversationModel>> rows;
    for (const auto& conversation : ZCIMClient::sharedZCIMClient().getConversationList(types)) {
      rows.push_back(std::make_shared<ZCConversationModel>(ZC_CONVERSATION_MODEL_TYPE_NORMAL, *conversation));
    }
    sortRows(rows);
    rows = list->willReloadTableData(std::move(rows));
    tavi::dispatchMain([weak, rows = std::move(rows), generation]() mutable {
      auto strong = weak.lock();
      // A later reload supersedes this one.
      if (!strong || generation != strong->reloadGeneration_) return;
      strong->applyRows(strong->willApplyTableData(std::move(rows)));
    });
  });
}

void ZCConversationListViewController::applyRows(std::vector<std::shared_ptr<ZCConversationModel>> rows) {
  conversationListDataSource = std::move(rows);
  ++reloads_;
  conversationListTableView->reloadData();
  updateEmptyView();
  notifyUpdateUnreadMessageCount();
}

void ZCConversationListViewController::updateEmptyView() {
  if (emptyConversationView) emptyConversationView->setHidden(!conversationListDataSource.empty());
}

void ZCConversationListViewController::refreshConversationTableViewWithConversationModel(
    const std::shared_ptr<ZCConversationModel>& model) {
  if (!model) return;
  auto it = std::find_if(conversationListDataSource.begin(), conversationListDataSource.end(),
                         [&](const auto& row) { return row->isSameConversation(*model); });
  if (it != conversationListDataSource.end()) {
    *it = model;
    const long row = static_cast<long>(it - conversationListDataSource.begin());
    conversationListTableView->reloadRowsAtIndexPaths({NSIndexPath::indexPathForRow(row, 0)}, UITableViewRowAnimation::None);
  } else {
    conversationListDataSource.insert(conversationListDataSource.begin(), model);
    sortRows(conversationListDataSource);
    conversationListTableView->reloadData();
  }
  updateEmptyView();
}

long ZCConversationListViewController::numberOfRowsInSection(UITableView&, long) {
  return static_cast<long>(conversationListDataSource.size());
}

UITableViewCellPtr ZCConversationListViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  const auto& model = conversationListDataSource.at(static_cast<size_t>(indexPath.row));
  std::shared_ptr<ZCConversationBaseCell> cell;
  if (model->conversationModelType == ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION) {
    cell = rcConversationListTableViewCellForRowAtIndexPath(table, indexPath);
  }
  if (!cell) {
    cell = std::dynamic_pointer_cast<ZCConversationBaseCell>(table.dequeueReusableCellWithIdentifier("ZCConversationCell", indexPath));
    if (cell) cell->setDataModel(model);
  }
  return cell;
}

std::optional<CGFloat> ZCConversationListViewController::heightForRowAtIndexPath(UITableView& table,
                                                                                 const NSIndexPath& indexPath) {
  const auto& model = conversationListDataSource.at(static_cast<size_t>(indexPath.row));
  if (model->conversationModelType == ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION) {
    return rcConversationListTableViewHeightForRowAtIndexPath(table, indexPath);
  }
  return ZCConversationCell::kHeight;
}

void ZCConversationListViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const auto model = conversationListDataSource.at(static_cast<size_t>(indexPath.row));
  onSelectedTableRow(model->conversationModelType, model, indexPath);
}

std::optional<std::string> ZCConversationListViewController::titleForDeleteConfirmationButtonForRowAtIndexPath(
    UITableView&, const NSIndexPath&) {
  return ZCKitString("Delete", "删除");
}

void ZCConversationListViewController::commitEditingStyle(UITableView& table, UITableViewCellEditingStyle style,
                                                          const NSIndexPath& indexPath) {
  if (style != UITableViewCellEditingStyle::Delete) return;
  if (static_cast<size_t>(indexPath.row) >= conversationListDataSource.size()) return;
  const auto model = conversationListDataSource[static_cast<size_t>(indexPath.row)];
  if (!ZCIMClient::sharedZCIMClient().removeConversation(model->conversationType, model->targetId)) {
    return;  // still stored: the row stays
  }
  conversationListDataSource.erase(conversationListDataSource.begin() + indexPath.row);
  table.deleteRowsAtIndexPaths({indexPath}, UITableViewRowAnimation::Fade);
  updateEmptyView();
  didDeleteConversationCell(model);
  notifyUpdateUnreadMessageCount();
}

void ZCConversationListViewController::willDisplayCell(UITableView&, const UITableViewCellPtr& cell,
                                                       const NSIndexPath& indexPath) {
  willDisplayConversationTableCell(cell, indexPath);
}
