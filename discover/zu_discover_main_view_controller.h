// ZUDiscoverMainViewController ("发现"): the root of tab 0. One table of five fixed sections: the
// banner carousel, the menu row, three market indexes ("大盘指数", asked every 5 s while the tab is
// shown), up to three of the latest dynamics ("动态": other users' trades and inquiries) and up to
// ten news-channel records ("资讯更新"). Following a user's trades and subscribing a channel change
// the row in place; an inquiry opens at once when already heard, else when the latest payment for
// it is answered while the tab is still on top.
//
// Every appearance (and a pull) asks the four kinds of data again; a failed answer keeps what is
// shown. The banner row keeps its carousel while the banner list is unchanged, and an index answer
// reloads only its own section, so the carousel's 8 s timer is not restarted by the 5 s quotes.
// Main thread only; quote answers are carried to the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "app/zu_listen_in_payments.h"
#include "platform/ui/table_view.h"

class VTRealtime;
class VTStock;
struct ZUBannerObject;
namespace tavi {
class Timer;
}

class ZUDiscoverMainViewController : public ZUBaseViewController,
                                     public UITableViewDataSource,
                                     public UITableViewDelegate {
 public:
  static constexpr double kIndexInterval = 5.0;
  static constexpr long kMaxDynamics = 3;
  static constexpr long kMaxInformation = 10;
  static constexpr const char* kSubscribed = "订阅成功";
  static constexpr const char* kUnsubscribed = "取消订阅成功";

  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UITableView> tableView;
  nlohmann::ordered_json bannerList = nlohmann::ordered_json::array();
  std::vector<std::shared_ptr<VTRealtime>> indexRealtimeArray;
  nlohmann::ordered_json latestDynamicArray = nlohmann::ordered_json::array();
  nlohmann::ordered_json lastestInformationArray = nlohmann::ordered_json::array();
  std::vector<int64_t> transferAttentionArray;
  std::vector<int64_t> newsSubscribedArray;
  std::shared_ptr<tavi::Timer> timer;

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void requestNecessaryDatas();
  void requestBannerList();
  void requestIndexRealtimeList();
  void requestLastestDynamicList();
  void requestLastestInformationList();
  void listenIn(int64_t trackId, int64_t toUserId, bool isTrackEavasdropd);
  // Pays `modCount` to listen in on the inquiry; `answered` hears whether the server took it.
  void requestTrackEavesdropWithTrackId(int64_t trackId, int64_t modCount, std::function<void(bool taken)> answered);
  void requestAttentionWithTargetUserId(int64_t userId, bool isAttention, long row);
  void requestChannelSubscribeOrNot(const std::string& channelId, bool isSubscribe, long row);
  void actionTapABanner(const ZUBannerObject& banner);
  void actionTapDayIncome();
  void actionTapNews();
  void actionTapInquire();
  void actionTapIndex(const std::shared_ptr<VTStock>& stock);
  void actionTapMoreInSection(long section);
  void actionShowMenu() {}

  // UITableViewDataSource / UITableViewDelegate
  long numberOfSectionsInTableView(UITableView&) override { return 5; }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long section) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 private:
  void registerCell(const std::string& cellClass);
  void push(const std::shared_ptr<UIViewController>& screen);
  void reloadTable();
  void indexTick(tavi::Timer&) { requestIndexRealtimeList(); }
  [[nodiscard]] std::shared_ptr<ZUDiscoverMainViewController> self() {
    return sharedAs<ZUDiscoverMainViewController>();
  }

  ZUListenInPayments payments_;
};

void registerZUDiscoverMainViewControllerNib();
