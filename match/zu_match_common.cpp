/*
 * Gathers the shared pieces of the matching screens: it turns server answers into values and
 * figures, builds the map and share links, puts up alerts and overlays, and makes styled views.
 * Most functions stand alone and keep nothing between calls. The exception is a pair of
 * replaceable senders, held in function-local statics, which decide whether a chat message goes to
 * the chat manager or to a function set earlier. The readers give an empty or zero value for a
 * missing field, while the alert functions do nothing without a screen to present on.
 */
#include "match/zu_match_common.h"

#include <nlohmann/json.hpp>

#include "account/account_routes.h"
#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_sign_in_alerts.h"
#include "quotekit/views/rise_fall_colors.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "app/zu_location_manager.h"
#include "chat/app/zephyun_manager.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/carousel_view.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/files.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/services/system_sound.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/services/app_settings.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace zumatch {

namespace {
constexpr long kBackdropTag = 2016;
}  // namespace

UIColor grey(int level, double alpha) { return UIColor(level / 255.0, level / 255.0, level / 255.0, alpha); }
UIColor rgb(int red, int green, int blue, double alpha) { return UIColor(red / 255.0, green / 255.0, blue / 255.0, alpha); }
UIFont pingFang(CGFloat size) { return UIFont::fontWithName("PingFangSC-Regular", size); }
UIFont pingFangSemibold(CGFloat size) { return UIFont::fontWithName("PingFangSC-Semibold", size); }

// With no answer the caller gets an empty object, on which field lookups find nothing, so no null
// check is needed further on. Changes to the copy do not reach the answer it came from.
Json answerCopy(const ZUResult& result) { return result ? *result : Json::object(); }

std::string matchWordOf(const ZUResult& result) {
  const Json answer = answerCopy(result);
  const auto* word = tavi::jsonFind(answer, "match_word");
  return word ? tavi::stringValue(*word) : std::string();
}

// An empty list is still a list and comes back as an engaged optional holding an empty array.
// Callers can therefore tell "no matches" from a malformed answer, which gives nullopt.
std::optional<Json> dataList(const Json& answer, const std::string& what) {
  const Json* list = tavi::jsonFind(answer, "data_list");
  if (list && list->is_array()) return *list;
  tavi::logMessage(tavi::LogLevel::Warning, "Match", what + ": the answer has no data_list list");
  return std::nullopt;
}

float incomeRatio(const Json& record) {
  const Json* value = tavi::jsonFind(record, "income_ratio");
  return value ? static_cast<float>(tavi::doubleValue(*value)) : 0.0f;
}

std::string incomeRatioText(const Json& record) {
  const Json* value = tavi::jsonFind(record, "income_ratio");
  return value ? tavi::stringValue(*value) : std::string();
}

std::string percentText(float value) {
  return tavi::format("%.2f%%", static_cast<double>(value));
}

// A ratio of 0.1234 gives x = 12.34 and the text "12.34%"; a ratio of -0.05 gives "-5.00%". The
// colour follows the unrounded x, so a ratio of 0.00001 reads "0.00%" but is still coloured as a
// number above zero.
Figure cardIncome(const Json& record, const UIColor& zero) {
  const float x = incomeRatio(record) * 100;
  const UIColor colour = tavi::changeColor(x, zero);
  if (x == 0 || incomeRatioText(record).empty()) return {"0.00%", colour};
  return {percentText(x), colour};
}

size_t wordLength(const std::string& word) { return tavi::composedCharacterCount(word); }

// The index counts from 0 over whole characters, not bytes: for "ab", index 1 gives "B" and index
// 2 gives "". The bounds check lets a caller fill all the boxes while the word is still short.
std::string wordBoxText(const std::string& word, size_t index) {
  const std::vector<std::string> characters = tavi::composedCharacters(word);
  return index < characters.size() ? tavi::toUpper(characters[index]) : "";
}

// The markers must come unencoded, because the finished text is encoded as a whole and a "%"
// already in it would be encoded again. The query-allowed set leaves "?", "&" and "=" as they are,
// so the structure of the query survives, while "|" becomes "%7C". A setting that is not
// configured goes in as empty text.
std::string staticMapUrl(const std::string& markers, int zoom) {
  auto configured = [](const char* key) { return tavi::Bundle::main().currentEnvironmentString(key).value_or(""); };
  const std::string url = configured("StaticMapHost") + "/staticimage/v2?ak=" + configured("StaticMapKey") +
                          "&mcode=" + configured("StaticMapPackageId") + "&width=400&height=200&markers=" + markers +
                          "&zoom=" + std::to_string(zoom) + "&markerStyles=m,A|m,B,0xff0000";
  return tavi::percentEncode(url, tavi::PercentSet::UrlQueryAllowed);
}

namespace {
// Returns a reference to the one static function object, so that the setter and the sending
// function work on the same slot. It starts empty, which means the chat manager is used.
std::function<void(const std::string&)>& addFriendSender() {
  static std::function<void(const std::string&)> sender;
  return sender;
}
}  // namespace

void sendAddFriendCommand(const std::string& userId) {
  if (addFriendSender()) {
    addFriendSender()(userId);
    return;
  }
  ZephYunManager::shareZYManager().sendAddFriendCommandMessageToUserId(userId, nullptr);
}

// Passing nullptr makes an empty std::function, so the test in sendAddFriendCommand fails and the
// chat manager takes over again.
void setAddFriendCommandSender(std::function<void(const std::string& userId)> sender) {
  addFriendSender() = std::move(sender);
}

namespace {
// A slot of its own, separate from addFriendSender, so replacing one kind of message leaves the
// other going to the chat manager.
std::function<void(const std::string&)>& acceptSender() {
  static std::function<void(const std::string&)> sender;
  return sender;
}
}  // namespace

void sendAcceptMessage(const std::string& userId) {
  if (acceptSender()) {
    acceptSender()(userId);
    return;
  }
  ZephYunManager::shareZYManager().sendAcceptMessageToUserId(userId);
}

void setAcceptMessageSender(std::function<void(const std::string& userId)> sender) { acceptSender() = std::move(sender); }

// The insert is called before the post: the other way round, an observer that reads the store on
// "RefreshFriend" would miss the new friend.
void storeNewFriend(const Json& userRecord) {
  ZUCoreDataIMManager::manager().insertUesr(ZUUserModel::initWithUserInfo(userRecord));
  tavi::NotificationCenter::defaultCenter().post("RefreshFriend");
}

// The base goes in as it is and the path begins with "/", so the base should not end in one. A
// nickname "A&B" becomes "A%26B" and stays one parameter.
std::string matchWordShareLink(const std::string& baseUrl, const std::string& nickName, const std::string& word) {
  return baseUrl + "/user/html/share/share_code.html?nick_name=" + tavi::percentEncode(nickName) +
         "&match_word=" + tavi::percentEncode(word);
}

namespace {

void showPlainAlert(const std::shared_ptr<UIViewController>& screen, const std::string& title, const std::string& message) {
  if (!screen) return;
  auto alert = UIAlertController::alertControllerWithTitle(title, message, UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default));
  screen->presentViewController(alert, true);
}

// The cancel button has no handler, so backing out simply closes the alert. The confirm handler
// holds its own copy of `confirmed`, and whatever that captured lives as long as the button's
// action does.
void showConfirmAlert(const std::shared_ptr<UIViewController>& screen, const std::string& message, const std::string& cancel,
                      const std::string& ok, std::function<void()> confirmed) {
  if (!screen) return;
  auto alert = UIAlertController::alertControllerWithTitle("注意", message, UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle(cancel, UIAlertActionStyle::Cancel));
  alert->addAction(UIAlertAction::actionWithTitle(ok, UIAlertActionStyle::Default, [confirmed](UIAlertAction&) {
    if (confirmed) confirmed();
  }));
  screen->presentViewController(alert, true);
  ZUSignInAlerts::closeAtSignOut(alert);
}

}  // namespace

// The word is checked before a share manager is created, so without a word the user gets an alert
// and nothing else happens.
void shareMatchWord(int target, const std::string& word, const std::shared_ptr<UIViewController>& screen) {
  if (word.empty()) {
    showPlainAlert(screen, "提示", "塔维口令获取未成功！");
    return;
  }
  auto object = tavi::ClassRegistry::shared().createObject(kZUShareManagerClass);
  // The raw pointer points into `object`, which has to stay in scope until the share call below
  // has been made. A cast from null gives null, so an unregistered class and one of another type
  // both end in the warning.
  auto* manager = dynamic_cast<ZUShareManaging*>(object.get());
  if (!manager) {
    tavi::logMessage(tavi::LogLevel::Warning, "Match", "no share manager to share the match word with");
    return;
  }
  const std::string link = matchWordShareLink(ZUHttpsRequestManager::hostBaseUrl().value_or(""),
                                              ZUProfileManager::manager().nickName().value_or(""), word);
  std::string image;
  // A missing or unreadable logo leaves the image empty, and the share still goes ahead.
  if (auto path = tavi::Bundle::main().pathForResource("logo2_00057", "png")) image = tavi::readFile(*path).value_or("");
  const std::string text = "您的好友向您分享了塔维口令，快下载【塔维炒股】Match TA吧！";
  const std::string title = "和身边的朋友一起炒股";
  // The four calls take title, link, text and image in different orders, and nearly all of them
  // are strings, so the compiler will not notice a swap. Target 3 and numbers outside 0 to 3 take
  // the default branch.
  switch (target) {
    case 0: manager->shareInWechatSessionWithUrl(link, text, image, title); break;
    case 1: manager->shareWechatCircleSessionWithTypeAppWithTitle(title, link, image, text, "塔维口令分享"); break;
    case 2: manager->shareInTencentSessionAsTypeAppWithTitle(title, text, image, link); break;
    default: manager->shareInWeiboSessionWithTypeAppWithTitle(link, text, image, false); break;
  }
}

// Shows the question and changes nothing itself; switching the word on is left to `confirmed`. The
// same holds for the closing alert below.
void showActiveMatchWordAlert(const std::shared_ptr<UIViewController>& screen, std::function<void()> confirmed) {
  showConfirmAlert(screen, "口令开启后，只要输对口令，对方可以在不需要您确认的情况下加您为好友。", "放弃", "确认",
                   std::move(confirmed));
}

void showCloseMatchWordAlert(const std::shared_ptr<UIViewController>& screen, std::function<void()> confirmed) {
  showConfirmAlert(screen, "口令关闭后，任何人都将无法通过塔维口令添加您为好友。试图添加，您也将不再收到通知。", "暂不关闭",
                   "关闭", std::move(confirmed));
}

void playSoundEffect(const std::string& fileName) { tavi::SystemSound::play(tavi::SystemSound::createWithFile(fileName)); }

// The delegate's window comes first because the key window can be a passing one, such as that of
// an alert. The result can still be null, which addWindowBackdrop checks for.
std::shared_ptr<UIWindow> applicationWindow() {
  auto delegate = UIApplication::sharedApplication().delegate();
  if (auto window = delegate ? delegate->window() : nullptr) return window;
  return UIApplication::sharedApplication().keyWindow();
}

// The view's alpha multiplies the half-transparent black: 0 starts invisible for a fade-in, and 1
// gives the full half-dark. The window keeps the backdrop once it is added, so the caller has to
// remove it from there; dropping the returned pointer is not enough. Each call adds another one.
std::shared_ptr<UIView> addWindowBackdrop(double alpha) {
  auto window = applicationWindow();
  if (!window) return nullptr;
  auto backdrop = tavi::makeUI<UIView>(window->bounds());
  backdrop->setBackgroundColor(UIColor(0, 0, 0, 0.5));
  backdrop->setTag(kBackdropTag);
  backdrop->setAlpha(alpha);
  window->addSubview(backdrop);
  return backdrop;
}

void openApplicationSettings() {
  // The system always opens its own settings page; nothing comes back from it.
  (void)UIApplication::sharedApplication().openURL(tavi::applicationOpenSettingsURLString());
}

void presentGPSAlert(const std::shared_ptr<UIViewController>& screen) {
  if (!screen) return;
  auto alert = UIAlertController::alertControllerWithTitle(
      "GPS未开启", "为了提供快速和精准的Match服务，塔维炒股需要开启GPS", UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
  alert->addAction(UIAlertAction::actionWithTitle("去开启", UIAlertActionStyle::Default,
                                                  [](UIAlertAction&) { openApplicationSettings(); }));
  screen->presentViewController(alert, true);
}

// An "error_info" that is present wins even when its text is empty; the description is used only
// when the field or the whole user info is missing.
std::string refusalText(const ZUError& error) {
  const auto* info = error.userInfo ? tavi::jsonFind(*error.userInfo, "error_info") : nullptr;
  return info ? tavi::stringValue(*info) : error.localizedDescription;
}

void answerNoPosition(const std::shared_ptr<UIViewController>& screen) {
  if (ZULocationManager::sharedLocationManager().positionRefused()) presentGPSAlert(screen);
}

std::shared_ptr<UIView> lightBlurView(CGRect frame) {
  auto view = tavi::makeUI<UIView>(frame);
  view->setBackgroundColor(UIColor(248.0 / 255, 248.0 / 255, 250.0 / 255, 1));
  // Touches pass through to what lies beneath instead of stopping at this plain ground.
  view->setUserInteractionEnabled(false);
  return view;
}

std::shared_ptr<UILabel> label(CGRect frame, const UIFont& font, const UIColor& colour, int alignment) {
  auto l = tavi::makeUI<UILabel>(frame);
  l->setFont(font);
  l->setTextColor(colour);
  // Values other than 1 and 2 fall back to left.
  l->setTextAlignment(alignment == 1 ? NSTextAlignment::Center : alignment == 2 ? NSTextAlignment::Right : NSTextAlignment::Left);
  return l;
}

std::shared_ptr<UIButton> button(CGRect frame, const std::string& title, const UIFont& font, const UIColor& colour) {
  auto b = tavi::makeUI<UIButton>(frame);
  b->setTitle(title, UIControlStateNormal);
  // Set for the normal state only; the other states fall back to it.
  b->setTitleColor(colour, UIControlStateNormal);
  b->titleLabel()->setFont(font);
  return b;
}

void border(UIView& view, const UIColor& colour, CGFloat width, CGFloat radius) {
  view.layer().setBorderColor(colour);
  view.layer().setBorderWidth(width);
  view.layer().setCornerRadius(radius);
  // Clipping makes the rounded corners cut the view's content as well, but it would also cut off a
  // shadow set on the same layer.
  view.setClipsToBounds(true);
}

std::shared_ptr<CarouselView> cardCarousel(const std::shared_ptr<CarouselViewDataSource>& source,
                                           const std::shared_ptr<CarouselViewDelegate>& delegate) {
  // Starts with an empty frame, so the caller has to size it before a card can show.
  auto carousel = tavi::makeUI<CarouselView>(CGRectZero);
  carousel->setDataSource(source);
  carousel->setDelegate(delegate);
  carousel->setPagingEnabled(true);
  carousel->setScrollSpeed(2.5);
  carousel->setPerspective(-0.02);
  carousel->setClipsToBounds(true);
  carousel->setBackgroundColor(UIColor::clearColor());
  return carousel;
}

}  // namespace zumatch
