#include "shell/app_delegate.h"

#include <nlohmann/json.hpp>

#include "account/account_screens.h"
#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_hooks.h"
#include "account/zu_umeng_auth_share_manager.h"
#include "api/zu_api_hooks.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_open_api_request_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_view_controller_factory.h"
#include "chat/app/zephyun_manager.h"
#include "chat/client/zc_im_client.h"
#include "chat/screens/chat_screens.h"
#include "discover/discover_screens.h"
#include "discover/news/zu_share_hooks.h"
#include "friends/friends_screens.h"
#include "market/market_screens.h"
#include "market/zu_fav_stock_sync.h"
#include "match/match_screens.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/web_view_net_loader.h"
#include "quote/zu_q7_data_manager.h"
#include "quote/zu_q7_hooks.h"
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"
#include "shell/zu_apns_manager.h"
#include "shell/zu_guide_page_view_controller.h"
#include "shell/zu_loading_ad_view_controller.h"
#include "shell/zu_main_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"
#include "stock/stock_screens.h"
#include "trade/trade_screens.h"
#include "usagelog/networks_tallier.h"

void registerApplicationClasses() {
  tavi::registerToolkitClasses();
  tavi::registerClass<AppDelegate>("AppDelegate");
  registerShellClasses();
  registerLoadingADViewController();
  registerGuidePages();
  // One call per subsystem; they open each other's screens by these names through their routes.
  registerAccountScreens();
  registerStockScreens();
  registerMarketScreens();
  registerTradeScreens();
  registerFriendsScreens();
  registerMatchScreens();
  registerDiscoverScreens();
  registerChatScreens();
  registerPlaceholderScreens();
}

// The quote data manager's start-up as a task the chain waits for. The manager sits below the
// application and reports through its hook (ZUQ7Hooks::startupDone), which the launch points here;
// the chain's log and the launch screen name the manager itself.
class ZUQ7DataManagerStartupTask final : public tavi::Object, public TaskStatusReporting {
 public:
  std::string taskClassName() const override { return "ZUQ7DataManager"; }
};

namespace {
ZUQ7DataManagerStartupTask& quoteStartupTask() {
  static ZUQ7DataManagerStartupTask task;
  return task;
}

// A favourite changed while the list was on its way makes the list stale; asked again this often.
constexpr int kFavStocksAsksAgain = 2;
}  // namespace

ZUStartupSteps applicationStartupSteps() {
  ZUStartupSteps steps;
  steps.longLogin = [](std::function<void()> done) {
    ZUHttpsRequestManager::manager().requestLongLoginWithCompleteBlock(
        [done](const ZUResult&, const std::optional<ZUError>&) { done(); });
  };
  steps.waitedTasks = [] {
    return std::vector<TaskStatusReporting*>{&quoteStartupTask(), &ZUOpenAPIRequestManager::manager()};
  };
  steps.startTasks = [] {
    ZephYunManager::shareZYManager().loginToZCIM();
    ZUOpenAPIRequestManager::manager().initialize();
    auto& quotes = ZUQ7DataManager::manager();
    if (quotes.isInitialized()) {
      quotes.reloginWithCvIdAndUserToken();
    } else {
      quotes.initQ7SDK();
    }
    ZUCoreDataManager::manager().initializeWithStoreFileName(ZUProfileManager::manager().userId().value_or(""));
    // The search and a stock's page tell a favourite by this store alone: it holds the user's list
    // before they show, not only once the market tab's watch list has asked for it.
    market::requestFavStocks(nullptr, kFavStocksAsksAgain);
    // A sign-out stopped the price polling (below); signed in again, the subscribed screens are
    // kept fresh again without waiting for the market tab to be opened.
    ZUQ7StockRealtimeRegisterPollingManager::manager().startPolling();
  };
  return steps;
}

namespace {

// The sign-in and registration screens wait for the chain's all-finished report through a callback.
class AllFinishedRelay : public ZUManagerInitializeToolDelegate {
 public:
  explicit AllFinishedRelay(std::function<void()> done) : done_(std::move(done)) {}
  void managerInitializeToolDidAllFinished(ZUManagerInitializeTool&) override {
    if (done_) done_();
  }

 private:
  std::function<void()> done_;
};

void runChainAfterSignIn(std::function<void()> allFinished) {
  static std::shared_ptr<AllFinishedRelay> relay;
  relay = std::make_shared<AllFinishedRelay>(std::move(allFinished));
  auto& tool = ZUManagerInitializeTool::manager();
  tool.delegate = relay;
  tool.initializeManagers();
}

}  // namespace

void installApplicationHooks() {
  ZUAccountHooks hooks;
  hooks.initializeManagers = runChainAfterSignIn;
  hooks.clearImageDiskCache = [] {
    tavi::WebImageCache::shared().clear();
    tavi::WebImageCache::shared().clearDisk();
  };
  hooks.unregisterRemoteNotification = [] { ZUAPNSManager::manager().unregisterRemoteNotification(); };
  hooks.getConversationList = [](const std::vector<int>& types) {
    std::vector<ZUChatConversationRef> conversations;
    for (const auto& conversation :
         ZCIMClient::sharedZCIMClient().getConversationList(std::vector<uint64_t>(types.begin(), types.end()))) {
      conversations.push_back({static_cast<int>(conversation->conversationType), conversation->targetId});
    }
    return conversations;
  };
  hooks.clearMessages = [](int type, const std::string& targetId) {
    if (!ZCIMClient::sharedZCIMClient().clearMessages(static_cast<uint64_t>(type), targetId))
      TAVI_LOG(Warning, "app", "a conversation's messages were not cleared");
  };
  hooks.removeConversation = [](int type, const std::string& targetId) {
    if (!ZCIMClient::sharedZCIMClient().removeConversation(static_cast<uint64_t>(type), targetId))
      TAVI_LOG(Warning, "app", "a conversation was not removed");
    // Its unread messages leave the chat tab's badge now, not when the chat tab next shows.
    ZephYunManager::shareZYManager().refreshBadge();
  };
  // A picture still loading keeps what the view shows now.
  hooks.setImageWithURL = [](const std::string& url, const std::shared_ptr<UIImageView>& view) {
    if (view) tavi::setImageWithURL(view, url, view->image());
  };
  hooks.setButtonBackgroundImageWithURL = [](const std::string& url, const std::shared_ptr<UIButton>& button) {
    if (button) tavi::setBackgroundImageWithURL(button, url, button->backgroundImageForState(UIControlStateNormal));
  };
  ZUAccountHooks::install(std::move(hooks));
  ZUQ7Hooks quoteHooks;
  quoteHooks.userId = [] { return ZUProfileManager::manager().userId().value_or(""); };
  quoteHooks.authID = [] { return ZUProfileManager::manager().authID().value_or(""); };
  quoteHooks.userToken = [] { return ZUProfileManager::manager().userToken().value_or(""); };
  quoteHooks.startupDone = [] { quoteStartupTask().initializeDone(); };
  ZUQ7Hooks::install(std::move(quoteHooks));
  // Signed out, nobody's screens may keep asking for prices every 3 s, and the chat stays signed in
  // for nobody: every way out (the settings, a changed password, a sign-in elsewhere, a new version)
  // ends it and takes its token out of the defaults. The user's store closes last: the next user to
  // sign in must not find it open, whatever becomes of their start-up.
  ZUProfileManager::setSignOutHandler([] {
    ZUQ7StockRealtimeRegisterPollingManager::manager().stopPolling();
    ZephYunManager::shareZYManager().logoutFromZCIM();
    ZUCoreDataManager::manager().initializeWithStoreFileName("");
  });
  ZUApiHooks::install({
      [] { ZUViewControllerFactory::factory().showLoginViewControllerAfterSignOut(); },
      [] { ZUQ7StockRealtimeRegisterPollingManager::manager().startPolling(); },
      [] { ZUQ7StockRealtimeRegisterPollingManager::manager().stopPolling(); },
      [] { ZUAPNSManager::manager().setDealMessageInfo(nlohmann::ordered_json::object()); },
  });
  // The news screens share through the accounts' share manager, which they do not link.
  ZUDiscoverShareHooks shareHooks;
  shareHooks.isWechatInstalled = [] { return ZUUMengAuthShareManager::manager().judgeInstall(); };
  shareHooks.isQQInstalled = [] { return ZUUMengAuthShareManager::manager().judgeQQInstall(); };
  shareHooks.wechatSession = [](const std::string& url, const std::string& content, const std::string& image,
                                const std::string& title) {
    ZUUMengAuthShareManager::manager().shareInWechatSessionWithUrl(url, content, image, title);
  };
  shareHooks.wechatCircle = [](const std::string& title, const std::string& url, const std::string& image,
                               const std::string& content, const std::string& extraInfo) {
    ZUUMengAuthShareManager::manager().shareWechatCircleSessionWithTypeAppWithTitle(title, url, image, content, extraInfo);
  };
  shareHooks.qqSession = [](const std::string& title, const std::string& content, const std::string& image,
                            const std::string& url) {
    ZUUMengAuthShareManager::manager().shareInTencentSessionAsTypeAppWithTitle(title, content, image, url);
  };
  shareHooks.weibo = [](const std::string& text, const std::string& content, const std::string& image) {
    ZUUMengAuthShareManager::manager().shareInWeiboSessionWithTypeAppWithTitle(text, content, image, false);
  };
  ZUDiscoverShareHooks::install(std::move(shareHooks));
  ZUManagerInitializeTool::manager().setSteps(applicationStartupSteps());
}

AppDelegate::~AppDelegate() { tavi::NotificationCenter::defaultCenter().removeObserver(this); }

bool AppDelegate::didFinishLaunchingWithOptions(UIApplication&, const nlohmann::ordered_json& launchOptions) {
  installApplicationHooks();
  tavi::installNetworkWebPageLoader();

  window_ = tavi::makeUI<UIWindow>(UIScreen::mainScreen().bounds());
  window_->makeKeyAndVisible();
  std::weak_ptr<AppDelegate> weak = shared_from_this();
  tavi::NotificationCenter::defaultCenter().addObserver(
      this, kRegisterAPNS, nullptr, [weak](const tavi::Notification& notification) {
        auto self = weak.lock();
        if (!self) return;
        const auto* options = std::any_cast<nlohmann::ordered_json>(&notification.object());
        ZUAPNSManager::manager().registerRemoteNotification(self, options ? *options : nlohmann::ordered_json::object());
      });
  ZUAPNSManager::manager().registerRemoteNotification(shared_from_this(), launchOptions);
  ZUProfileManager::manager().setCurrentAccountType(0);
  ZUViewControllerFactory::factory().showLoadingADViewController();
  if (launchOptions.is_object() && launchOptions.contains(kLaunchOptionsRemoteNotificationKey)) {
    ZUAPNSManager::manager().setMessageType(0);
  }
  tavi::NetworksTallier::sharedInstance().startWithAppKey(ZUHttpsRequestManager::networksTallierAppKey().value_or(""),
                                                    "Apple Store", "", true, false, false, true,
                                                    nlohmann::ordered_json::object());
  return true;
}

void AppDelegate::applicationWillTerminate(UIApplication&) {
  auto& defaults = tavi::UserDefaults::standard();
  defaults.setBool(false, "login_again");
  (void)defaults.synchronize();  // the store logs a failed write; nothing more can be done while quitting
}

bool AppDelegate::openURL(UIApplication&, const std::string& url) {
  return ZUUMengAuthShareManager::manager().handleOpenURL(url);
}

void AppDelegate::applicationDidBecomeActive(UIApplication&) { ZUAPNSManager::manager().applicationDidBecomeActive(); }

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) {
  ZUAPNSManager::manager().didRegisterForRemoteNotificationsWithDeviceToken(token);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
  TAVI_LOG(Warning, "APNS", "didFailToRegisterForRemoteNotificationsWithError   " + error);
}

void AppDelegate::didRegisterUserNotificationSettings(unsigned types) {
  TAVI_LOG(Info, "APNS", "user notification settings " + std::to_string(types));
}

void AppDelegate::didReceiveRemoteNotification(const nlohmann::ordered_json& payload, std::function<void(int)> completion) {
  ZUAPNSManager::manager().receiveRemoteNotificaton(payload);
  if (completion) completion(0);
}

void AppDelegate::didReceiveLocalNotification(const tavi::LocalNotification& notification) {
  if (UIApplication::sharedApplication().applicationState() != UIApplicationState::Inactive) return;
  ZUAPNSManager::manager().didReceiveLocalNotification(notification);
}

// A notification arriving while the application is in front shows nothing.
void AppDelegate::willPresentNotification(const nlohmann::ordered_json&, std::function<void(unsigned)>) {}

void AppDelegate::didReceiveNotificationResponse(const nlohmann::ordered_json& userInfo, std::function<void()>) {
  ZUAPNSManager::manager().receiveRemoteNotificaton(userInfo);
}
