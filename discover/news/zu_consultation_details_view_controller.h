// ZUConsultationDetailsViewController: one news channel's page. A header (W × 7 / 10 + 10 high) with
// the channel's picture, name, "%@人关注", profile and a subscribe button; for a subscriber a push
// switch row under it (+ 44); then up to 30 articles, tall rows (221) for those with a picture or an
// abstract, short rows (110) for the others, each with its relative time and source, praise count
// and button, and share button. A dark bar fades in as the table scrolls down.
//
// The header is asked again after each subscribe or unsubscribe from its button; praises correct
// their row in place. Opening an article counts the reading. Back reports the header button's last
// function to the opener's back-refresh block, unless the screen came from a notification.
// Outside links open only for http and https addresses. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/zu_base_view_controller.h"
#include "chat/screens/chat_routes.h"
#include "discover/discover_routes.h"
#include "discover/news/zu_article_web_view_controller.h"
#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UILabel;
class ZUConsultationAttentionView;
class ZUConsultationShareMenuView;
namespace tavi {
class ProgressOverlay;
}

class ZUConsultationDetailsHeadView : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUConsultationDetailsHeadView> create();
  std::weak_ptr<UIImageView> headBackImageView;
  std::weak_ptr<UILabel> titleLabel;
  std::weak_ptr<UIImageView> seeImageView;
  std::weak_ptr<UILabel> seeNumberLabel;
  std::weak_ptr<UILabel> SubtitleLabel;
  std::weak_ptr<UIButton> attentionButton;
  std::function<void()> attentionActionBlock;

  void renderTitle(const std::string& title, const std::string& backgroundUrl, const std::string& subscribers,
                   const std::string& profile);
  void attentionClickAction();
};

// View 0: the short row; view 1: the tall row.
class ZUConsultationDetailsCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  [[nodiscard]] static std::shared_ptr<ZUConsultationDetailsCell> create(long index);

  std::weak_ptr<UIView> backView;
  std::weak_ptr<UILabel> titleLabel;
  std::weak_ptr<UIButton> shareButton, praiseButton;
  std::weak_ptr<UILabel> praiseNumberLabel, infoLabel;

  std::weak_ptr<UIImageView> detailsImageView;
  std::weak_ptr<UILabel> detailsTextView;
  std::function<void(long tag)> praiseBlock;
  std::function<void(long tag)> shareBlock;

  // Title, praise count, "%@来自%@" of the date and the source.
  void renderWithInfoString(const std::string& title, const std::string& praise, const std::string& date,
                            const std::string& source);
  void actionPraise();
  void actionShare();
};

class ZUConsultationDetailsViewController : public ZUBaseViewController,
                                            public ZUChannelScreen,
                                            public UITableViewDataSource,
                                            public UITableViewDelegate,
                                            public consultationShareDelegate,
                                            public ZUBuildNewGroupViewControllerDelegate {
 public:
  static constexpr const char* kSubscribe = "func_channel_subscribe";
  static constexpr const char* kUnsubscribe = "func_channel_unsubscribe";
  static constexpr const char* kOpenPush = "func_channel_push";
  static constexpr const char* kClosePush = "func_channel_unpush";
  static constexpr long kPraiseTag = 333;
  static constexpr long kShareTag = 334;
  static constexpr long kPushRowTag = 33;

  using ZUBaseViewController::ZUBaseViewController;

  // ZUChannelScreen
  void setChannel_id(const std::string& channelId) override { channel_id = channelId; }
  void setIsPushMessage(bool value) override { isPushMessage = value; }
  void setBackRefreshBlock(std::function<void(const std::string&)> block) { backRefreshBlock = std::move(block); }

  std::string channel_id;
  bool isPushMessage = false;
  std::function<void(const std::string&)> backRefreshBlock;

  std::string headerTitle, headerAvastar, headerSubscribe_count, headerProfile, headerSubscribed, headerPushed;
  std::string channel_source, source;
  nlohmann::ordered_json dataArr = nlohmann::ordered_json::array();
  bool isSubscribed = false;
  std::string functionNumber;
  CGFloat tableSectionHeaderHight = 0;

  std::weak_ptr<UITableView> tableView;
  // The loading HUD; other HUDs of the view are left to their own time.
  std::shared_ptr<tavi::ProgressOverlay> hub;
  std::shared_ptr<ZUConsultationDetailsHeadView> headView;
  std::shared_ptr<ZUConsultationAttentionView> pushRow;
  std::shared_ptr<ZUConsultationAttentionView> customBar;

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void actionBack() override;

  void requestHeaderInfo();
  void requestArticles();
  void actionSubscribe();
  void actionPush(bool on);
  void actionPraise(long tag);
  // Where a row's article opens: its outside link (flag "1", http or https only) or the operator's
  // article page (flag "2"); "" for none.
  [[nodiscard]] std::string articleUrl(long row) const;
  // Sharing: the channel (its share page) or an article (its outside link for flag "1", else the
  // operator's article page) to WeChat, Moments, QQ, Weibo or chat friends. The picture is fetched
  // before the share goes out (none when it cannot be had).
  bool judgeShareChannel = false;
  std::string shareHeaderUrl;
  nlohmann::ordered_json channelInfoDic = nlohmann::ordered_json::object();
  std::string article_flag, real_url;
  std::string shareTitle, shareAvastar, shareArticle_id, shareArticle_text, shareArticleUrl;
  nlohmann::ordered_json articleInfoDic = nlohmann::ordered_json::object();
  std::string whichShareView;
  std::shared_ptr<ZUConsultationShareMenuView> shareMenuView;

  void shareChannel();
  void shareArticle(long row);
  void webViewShareItemClick(long index) override { shareArticle(index); }
  void viewControllerDidSelectedItem(ZUBuildNewGroupViewController& controller,
                                     const std::vector<std::shared_ptr<ZUUserModel>>& items) override;

  // UITableViewDataSource / UITableViewDelegate
  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(dataArr.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return tableSectionHeaderHight; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long) override { return headView; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scroll) override;

  // Whether the row's article has a picture or an abstract (the tall row).
  [[nodiscard]] static bool isTall(const nlohmann::ordered_json& article);

 private:
  void showPushRow(bool show);
  void showShareMenu();
  // Fetches the picture of the share under way, then hands (title, link, picture, text) to `post`.
  void shareWithPicture(std::function<void(const std::string& title, const std::string& url, const std::string& image,
                                           const std::string& content)> post);
  void presentFriendPicker();
  void reloadTable();
};

void registerZUConsultationDetailsNibs();
