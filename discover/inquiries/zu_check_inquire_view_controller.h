// ZUCheckInquireViewController ("打听详情"): one inquiry with its voice replies. The header shows the
// asker, the stock (a tap opens it), the question and the numbers of answers and listeners; the list
// has a summary row (a ring of the opinions) and one row per reply. Tapping a reply's bubble plays
// it, downloaded once into Documents/track_play/<file id>.aac and kept there; another reply playing
// is paused first. Opened for another user's inquiry (an asker id or a chat message is set), each
// play is reported to the server as a listen. While the inquiry is in its voting period a reply can
// be upvoted and the upvote withdrawn. The share button recommends the inquiry to chat friends once
// it has finished running.
//
// Main thread only; the players live as long as the screen.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/zu_base_view_controller.h"
#include "chat/screens/chat_routes.h"
#include "discover/discover_routes.h"
#include "discover/inquiries/zu_inquire_tips_cells.h"
#include "discover/inquiries/zu_sound_manager.h"
#include "platform/ui/table_view.h"

class UIImageView;
class UILabel;

class ZUCheckInquireViewController : public ZUBaseViewController,
                                     public ZUCheckInquireScreen,
                                     public UITableViewDataSource,
                                     public UITableViewDelegate,
                                     public ZUTipsTableViewCellDelegate,
                                     public ZUBuildNewGroupViewControllerDelegate {
 public:
  static constexpr const char* kTitle = "打听详情";
  static constexpr CGFloat kRowHeight = 108;

  using ZUBaseViewController::ZUBaseViewController;

  std::string trackId;
  std::string otherUserId;
  std::shared_ptr<ZUInquireMessage> message;
  void setTrackId(std::string value) override { trackId = std::move(value); }
  void setOtherUserId(std::string value) override { otherUserId = std::move(value); }
  void setMessage(std::shared_ptr<ZUInquireMessage> value) override { message = std::move(value); }

  std::weak_ptr<UIImageView> portraitImageView;
  std::weak_ptr<UILabel> nameLabel;
  std::weak_ptr<UILabel> stockLabel;
  std::weak_ptr<UILabel> questionLabel;
  std::weak_ptr<UILabel> replyCountLabel;
  std::weak_ptr<UILabel> tapCountLabel;
  std::weak_ptr<UITableView> tipsTableView;

  nlohmann::ordered_json trackInfo;
  nlohmann::ordered_json tipsRecord = nlohmann::ordered_json::array();
  int64_t enquireStatus = 0;
  std::map<std::string, std::shared_ptr<ZUSoundManager>> soundManagers;
  std::shared_ptr<ZUSoundManager> soundManager;
  std::string currentItemPath;
  NSIndexPath currentIndexPath;
  std::shared_ptr<ZUInquireTipsTableViewCell> currentCell;

  void initViews() override;
  void viewWillDisappear(bool animated) override;

  void requestDetail();
  void openStock();
  void recommend();
  void playPath(const std::string& path);
  // The local file of a reply's voice: Documents/track_play/<file id>.aac, the file id being the
  // second-to-last "/" part of `msgKey`; nullopt when that part is not a plain file name.
  [[nodiscard]] static std::optional<std::string> cachePathFor(const std::string& msgKey);

  // The list
  long numberOfRowsInSection(UITableView&, long) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& view, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  void willDisplayCell(UITableView&, const UITableViewCellPtr& cell, const NSIndexPath& indexPath) override;

  // The rows
  void tipsTableViewCellPlaySoundAtURL(ZUInquireTipsTableViewCell& cell, const std::string& ossid,
                                       const NSIndexPath& indexPath) override;
  void tipsTableViewCellEavesdropDidtappedAtIndexPath(ZUInquireTipsTableViewCell& cell, const NSIndexPath& indexPath,
                                                      bool upvoted) override;
  void viewControllerDidSelectedItem(ZUBuildNewGroupViewController& controller,
                                     const std::vector<std::shared_ptr<ZUUserModel>>& items) override;

 private:
  // The reply record of a reply row, or nullptr.
  [[nodiscard]] nlohmann::ordered_json* recordAt(const NSIndexPath& indexPath);
  void showCounts(ZUInquireTipsTableViewCell& cell, const nlohmann::ordered_json& answer);
  void showCountsInRow(const NSIndexPath& row, const nlohmann::ordered_json& answer);
  void fillHeader();
  void fitHeaderToQuestion();
};

void registerZUCheckInquireNibs();
