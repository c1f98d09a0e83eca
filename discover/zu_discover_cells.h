// The rows and headers of the discover tab and its two "more" lists: the menu row, the index strip,
// a user's trades, an inquiry, a news channel, the section title header, the date header and the
// empty view of the subscribed channels, plus spare views of the same family. Each renders one server
// record and reports taps through callbacks its screen sets (an action calls a callback only when it
// is set); none sends a request. Each comes from the interface file named after its class
// (registerDiscoverCellNibs), registered on tables under its class name.
//
// Records are read tolerantly: a missing or mistyped field reads as 0 or "". Times are milliseconds
// since 1970, shown as relative times. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/zu_stock_indexes_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

class UIButton;
class UIImageView;
class UILabel;
class UIScrollView;
class VTRealtime;
class VTStock;

// The light grey card border of the discover rows: RGB 206/204/206, 0.5 pt, radius 0 unless given.
void ZUDiscoverAddCardBorder(UIView& view, CGFloat radius = 0);

class ZUDiscoverMenuCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::function<void()> tapDayIncomeBlock;
  std::function<void()> tapNews;
  std::function<void()> tapInquireBlock;
  std::vector<std::weak_ptr<UIButton>> buttons;  // income ranking, news, ask friends

  void actionDayIncomeSort();
  void actionNews();
  void actionInquire();
};

class ZUDiscoverIndexCell : public UITableViewCell, public ZUStockIndexesViewDelegate {
 public:
  using UITableViewCell::UITableViewCell;
  std::function<void(const std::shared_ptr<VTStock>&)> tapIndexBlock;
  std::weak_ptr<ZUStockIndexesView> stockIndexesView;

  void awakeFromNib() override;
  // One section {"指数": array}; nothing keeps what is shown.
  void renderIndexRealtimeArray(const std::vector<std::shared_ptr<VTRealtime>>* realtimes);
  void stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView& view, const std::shared_ptr<VTRealtime>& realtime) override;
};

class ZUDiscoverDynamicTradeCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  static constexpr long kStockSlotTag = 100;   // + 0, 1, 2
  static constexpr long kStockNameTag = 200;   // inside a slot
  static constexpr long kStockCodeTag = 201;

  std::function<void(int64_t userId)> showUserTradeDynamicBlock;
  std::function<void(int64_t userId, bool follow)> attentionUserTransferBlock;
  std::weak_ptr<UIView> boxView;
  std::weak_ptr<UIImageView> avatarImageView;
  std::weak_ptr<UILabel> nameLabel;
  std::weak_ptr<UILabel> tradeInfoLabel;
  std::weak_ptr<UIView> stockListView;
  std::weak_ptr<UIButton> moreButton;
  std::weak_ptr<UIButton> attentionButton;
  int64_t userId = 0;

  void awakeFromNib() override;
  void render(const nlohmann::ordered_json& record, bool isAttention);
  void actionAttention();
};

class ZUDiscoverDynamicInquireCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  static constexpr CGFloat kIconSize = 30;
  static constexpr CGFloat kIconStep = 40;

  std::function<void(int64_t trackId, int64_t userId)> tapListenInBlock;
  std::function<void()> tapAttentionBlock;
  std::weak_ptr<UIImageView> avatarImageView;
  std::weak_ptr<UILabel> nickNameLabel;
  std::weak_ptr<UILabel> infoLabel;
  std::weak_ptr<UILabel> totalCountLabel;
  std::weak_ptr<UIView> boxView;
  std::weak_ptr<UIScrollView> iconScrollView;
  std::weak_ptr<UIButton> touTingButton;
  int64_t tractId = 0;
  int64_t toUserId = 0;

  void awakeFromNib() override;
  void render(const nlohmann::ordered_json& record);
  void actionInquire();
  void actionAttention();
};

class ZUDiscoverNewsCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  bool showBorder = false;
  bool isSubscribed = false;
  std::function<void(int64_t channelId, bool subscribe)> tapNewsSubscribeBlock;
  std::weak_ptr<UIView> containerView;
  std::weak_ptr<UIImageView> iconImageView;
  std::weak_ptr<UILabel> titleLabel;
  std::weak_ptr<UILabel> contentLabel;
  std::weak_ptr<UILabel> readLabel;
  std::weak_ptr<UILabel> dateLabel;
  std::weak_ptr<UIButton> subscribeButton;
  nlohmann::ordered_json newsDict;

  void awakeFromNib() override;
  void setShowBorder(bool show);
  void renderNews(const nlohmann::ordered_json& record, bool subscribed);
  void actionSubscribed();
};

class ZUDiscoverTitleHeader : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUDiscoverTitleHeader> create();

  std::function<void(long section)> tapMoreBlock;
  std::weak_ptr<UIView> containerView;
  std::weak_ptr<UILabel> titleLabel;
  std::weak_ptr<UILabel> subTitleLabel;
  std::weak_ptr<UIButton> moreButton;
  long section = 0;

  void awakeFromNib() override;
  void renderTitle(const std::string& title, const std::string& subTitle, bool hasMoreButton, long inSection);
  void actionMore();
};

// Built in code: one centred grey label on a light grey ground.
class ZUDiscoverMoreDateHeadView : public UIView {
 public:
  using UIView::UIView;
  void didInit() override;
  std::shared_ptr<UILabel> dateLabel;
  void renderDateString(const std::string& text);
  void renderDate();
};

class ZUMoreNewsEmptyView : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUMoreNewsEmptyView> create();
  std::function<void()> tapSubscribeBlock;
  std::weak_ptr<UIButton> subscribeButton;
  void actionGoSubscribe();
};

// ---- Spare views of the family

class ZUDiscoverTableSectionHeader;

class ZUDiscoverTableSectionHeaderDelegate {
 public:
  virtual ~ZUDiscoverTableSectionHeaderDelegate() = default;
  virtual void discoverTableSectionHeaderShouldMoreInSection(ZUDiscoverTableSectionHeader&, long) {}
};

class ZUDiscoverTableSectionHeader : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUDiscoverTableSectionHeader> create();
  std::weak_ptr<ZUDiscoverTableSectionHeaderDelegate> delegate;
  std::weak_ptr<UILabel> titleLabel;
  std::weak_ptr<UIButton> moreButton;
  long section = 0;
  void renderTitle(const std::string& title);
  void renderTitleWithMoreAccessoryInSection(const std::string& title, long inSection);
  void actionMore();
};

class ZUDiscoverTableBaseCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::weak_ptr<UIView> boxView;
};

class ZUDiscoverStockIndexesCell : public ZUDiscoverTableBaseCell, public ZUStockIndexesViewDelegate {
 public:
  using ZUDiscoverTableBaseCell::ZUDiscoverTableBaseCell;
  std::weak_ptr<ZUStockIndexesView> stockIndexesView;
  void awakeFromNib() override;
  void renderRealtimeArray(const std::vector<std::shared_ptr<VTRealtime>>* realtimes);
  void stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView& view, const std::shared_ptr<VTRealtime>& realtime) override;
};

class ZUDiscoverNewsInfoCell : public ZUDiscoverTableBaseCell {
 public:
  using ZUDiscoverTableBaseCell::ZUDiscoverTableBaseCell;
  std::weak_ptr<UILabel> authorLabel;
  std::weak_ptr<UILabel> dateLabel;
  std::weak_ptr<UILabel> readCountLabel;
  std::weak_ptr<UIImageView> avatarImageView;
  std::weak_ptr<UILabel> contentLabel;
  void awakeFromNib() override;
  void render(const nlohmann::ordered_json& record);
};

// Whether a dynamic record is an inquiry ("dynamic_type" "Track"); the others are trades.
bool ZUDiscoverIsTrackDynamic(const nlohmann::ordered_json& record);

// The cell of one dynamic from `table`: an inquiry, whose tap listens in (`listenIn` with the track,
// the asker and whether the person has heard it, "track_eavesdropd" not 0), or a trade shown as
// `followed`, whose follow button calls `follow`.
UITableViewCellPtr ZUDiscoverDynamicCell(UITableView& table, const NSIndexPath& indexPath,
                                         const nlohmann::ordered_json& record, bool followed,
                                         std::function<void(int64_t trackId, int64_t userId, bool heard)> listenIn,
                                         std::function<void(int64_t userId, bool follow)> follow);

// The relative time text of a record's time in milliseconds since 1970.
[[nodiscard]] std::string ZUDiscoverRelativeTime(const nlohmann::ordered_json& record, const char* key);

void registerDiscoverCellNibs();
