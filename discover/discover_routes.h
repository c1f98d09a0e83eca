// What other subsystems open of the discover subsystem (news channels, articles and paid
// inquiries), by class name through the screen factory (app/zu_screen_routes.h). Header only: no
// link to the discover library needed.
#pragma once

#include <functional>
#include <memory>
#include <string>

// The ask-friends (inquiry) screen about one stock.
inline constexpr const char* kZUInquireClass = "ZUInquireViewController";

// Set before the screen's view loads.
class ZUInquireScreen {
 public:
  virtual ~ZUInquireScreen() = default;
  virtual void setStockCode(std::string code) = 0;
  virtual void setStockName(std::string name) = 0;
  // The stock's code type.
  virtual void setStockType(std::string codeType) = 0;
};

// The root of tab 0.
inline constexpr const char* kZUDiscoverMainClass = "ZUDiscoverMainViewController";

// The daily income ranking and the news-channel list.
inline constexpr const char* kZUDayIncomeRankClass = "ZUDayIncomeRankViewController";
inline constexpr const char* kZUConsultationClass = "ZUConsultationController";

// A list of inquiries.
inline constexpr const char* kZUInquireListClass = "ZUInquireListViewController";

class ZUInquireListScreen {
 public:
  virtual ~ZUInquireListScreen() = default;
  // 1: the signed-in user's own inquiries; 0: another user's, named by setOtherUserId.
  virtual void setType(long long type) = 0;
  // The other user's id as decimal text.
  virtual void setOtherUserId(std::string userId) = 0;
};

// A news channel's page.
inline constexpr const char* kZUConsultationDetailsClass = "ZUConsultationDetailsViewController";

class ZUChannelScreen {
 public:
  virtual ~ZUChannelScreen() = default;
  virtual void setChannel_id(const std::string& channelId) = 0;
  virtual void setIsPushMessage(bool isPushMessage) = 0;
};

// An article's web page (a web screen the opener made), told its place in its list.
class ZUArticleScreen {
 public:
  virtual ~ZUArticleScreen() = default;
  virtual void setIndex(long index) = 0;
};

// An inquiry's detail with its voice replies.
inline constexpr const char* kZUCheckInquireClass = "ZUCheckInquireViewController";

class ZUInquireMessage;

// Set before the screen's view loads: the inquiry's id (decimal text), and, as the opener knows it,
// the asker's user id (decimal text) or the chat message the inquiry came in.
class ZUCheckInquireScreen {
 public:
  virtual ~ZUCheckInquireScreen() = default;
  virtual void setTrackId(std::string trackId) = 0;
  virtual void setOtherUserId(std::string /*userId*/) {}
  virtual void setMessage(std::shared_ptr<ZUInquireMessage> /*message*/) {}
};

// The panel for answering an inquiry put to the user, laid over `view` for `controller`, about the
// stock of `message`, asked by the user `askerId`. The discover subsystem sets it at launch; while
// it is unset nothing opens.
class UIView;
class UIViewController;

using ZUReplyPresenter = std::function<void(const std::shared_ptr<UIView>& view,
                                            const std::shared_ptr<UIViewController>& controller,
                                            const std::shared_ptr<ZUInquireMessage>& message,
                                            const std::string& askerId)>;
[[nodiscard]] inline ZUReplyPresenter& ZUReplyViewPresenter() {
  static ZUReplyPresenter presenter;
  return presenter;
}
