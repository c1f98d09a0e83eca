// The discover tab's two "more" pages.
//
// ZUDiscoverMoreDynamicViewController ("发现"): the latest 50 dynamics (trades and inquiries) in
// sections of records close in time (a new section where two consecutive records lie 12 hours or
// more apart), each under its first record's relative time. Rows follow users and listen in as on the
// tab; a record of another kind is left out. The list is asked again on every appearance.
//
// ZUDiscoverMoreNewsViewController ("全部订阅资讯"): the subscribed channels, five at a time, the
// next five on a pull at the end; an empty first page invites to the channel list. The list only
// grows while the page lives. A subscription changed here is written into its record, so a later page
// (which rebuilds the states from the records) keeps it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "app/zu_listen_in_payments.h"
#include "platform/ui/table_view.h"

class ZUMoreNewsEmptyView;

class ZUDiscoverMoreDynamicViewController : public ZUBaseViewController,
                                            public UITableViewDataSource,
                                            public UITableViewDelegate {
 public:
  // Seconds between two records of one section: less than this.
  static constexpr int64_t kSectionGap = 43200;

  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UITableView> tableView;
  nlohmann::ordered_json latestDynamicArray = nlohmann::ordered_json::array();
  std::vector<int64_t> transferAttentionArray;
  std::vector<std::vector<nlohmann::ordered_json>> sortedLatestDynamicArray;

  void initViews() override;
  void viewWillAppear(bool animated) override;

  void requestLastestDynamicList();
  void sortDataAccordingToDate();
  [[nodiscard]] long numberRecordBeforeIndexPath(const NSIndexPath& indexPath) const;
  void listenIn(int64_t trackId, int64_t toUserId, bool isTrackEavasdropd);
  // Pays `modCount` to listen in on the inquiry; `answered` hears whether the server took it.
  void requestTrackEavesdropWithTrackId(int64_t trackId, int64_t modCount, std::function<void(bool taken)> answered);
  void requestAttentionWithTargetUserId(int64_t userId, bool isAttention, const NSIndexPath& indexPath);

  long numberOfSectionsInTableView(UITableView&) override { return static_cast<long>(sortedLatestDynamicArray.size()); }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long section) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 private:
  [[nodiscard]] const nlohmann::ordered_json& record(const NSIndexPath& indexPath) const;
  void reloadTable();

  ZUListenInPayments payments_;
};

class ZUDiscoverMoreNewsViewController : public ZUBaseViewController,
                                         public UITableViewDataSource,
                                         public UITableViewDelegate {
 public:
  static constexpr const char* kPageSize = "5";

  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UITableView> tableView;
  nlohmann::ordered_json lastestInformationArray = nlohmann::ordered_json::array();
  std::vector<int64_t> newsSubscribedArray;
  int64_t lastChannelId = 0;

  void initViews() override;
  void viewWillAppear(bool animated) override;

  // Made on first use.
  [[nodiscard]] std::shared_ptr<ZUMoreNewsEmptyView> emptyView();
  void requestLastestInformationList();
  void requestChannelSubscribeOrNot(const std::string& channelId, bool isSubscribe, long row);
  void showEmptyView();
  void hideEmptyView();

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(lastestInformationArray.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 130; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 private:
  void endFooterRefresh();
  std::shared_ptr<ZUMoreNewsEmptyView> emptyView_;
};

void registerZUDiscoverMoreNibs();
