// What the matching screens share: their colours and fonts, the readers of the matched-user records,
// the income figures as each screen writes them, the GPS warning, the stand-in of the platform's
// light blur, and the small view helpers the screens' interface files are made with. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "api/zu_api_types.h"
#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

class CarouselView;
class CarouselViewDataSource;
class CarouselViewDelegate;
class UIButton;
class UILabel;
class UIView;
class UIViewController;
class UIWindow;

namespace zumatch {

using Json = nlohmann::ordered_json;

// Grey of level/255, or red-green-blue of 255 each, opaque unless said.
UIColor grey(int level, double alpha = 1);
UIColor rgb(int red, int green, int blue, double alpha = 1);
// "PingFangSC-Regular" / "PingFangSC-Semibold" of that size.
UIFont pingFang(CGFloat size);
UIFont pingFangSemibold(CGFloat size);

// ---- Records
// A copy of an answer the API client handed over, which the screens change in place; an object of
// nothing for none.
Json answerCopy(const ZUResult& result);
// The answer's "data_list" when it is a list; nothing (logged with `what`) when it is missing or not
// a list, so a malformed answer takes the failure path.
[[nodiscard]] std::optional<Json> dataList(const Json& answer, const std::string& what);
// The answer's "match_word" as text ("" when absent).
std::string matchWordOf(const ZUResult& result);
// "income_ratio" read as a single-precision number (a number or its text; 0 when absent).
float incomeRatio(const Json& record);
// The text of "income_ratio" as it came ("" when absent or null).
std::string incomeRatioText(const Json& record);
// "%.2f%%".
std::string percentText(float value);

// The income of a record as the cards and the received matches write it: x = the ratio × 100, "%.2f%%"
// of x unless x is 0 or the ratio's text is empty ("0.00%"), red above 0, green below, `zero` at 0.
struct Figure {
  std::string text;
  UIColor colour;
};
Figure cardIncome(const Json& record, const UIColor& zero);

// ---- Match words typed into five boxes
// How many characters a typed word has as a person counts them: an emoji or a letter with its accent
// is one, as it fills one box.
size_t wordLength(const std::string& word);
// What box `index` shows of a typed word: its character there, upper-cased; "" past its end.
std::string wordBoxText(const std::string& word, size_t index);

// ---- Screens
// The warning a search shows without a position: "GPS未开启", "为了提供快速和精准的Match服务，塔维炒股
// 需要开启GPS", "取消" (nothing) and "去开启" (the application's settings page), presented by `screen`.
void presentGPSAlert(const std::shared_ptr<UIViewController>& screen);
// What a search that asked the location manager for the position says when it got none: the GPS
// alert when the permission is refused, since its "去开启" is the way to mend that; nothing more
// otherwise, as the manager's HUD has said that no position could be had.
void answerNoPosition(const std::shared_ptr<UIViewController>& screen);
// What the server said of a refused call ("error_info"), else the error's own description.
std::string refusalText(const ZUError& error);
// The application's window (the delegate's, else the key window), where overlays go.
std::shared_ptr<UIWindow> applicationWindow();
// The full-window black backdrop at half alpha (tag 2016) under window overlays, starting at `alpha`.
std::shared_ptr<UIView> addWindowBackdrop(double alpha);
// Opens the system's settings page of the application.
void openApplicationSettings();
// The platform's light blur behind an overlay, in its light grey and opaque: nothing blurs here, and
// what lies under a see-through ground (a map, the chips of a page) would show sharp through the
// overlay's rows.
std::shared_ptr<UIView> lightBlurView(CGRect frame);

// The static-map picture of the location cards: "<StaticMapHost>/staticimage/v2?ak=<StaticMapKey>&mcode=
// <StaticMapPackageId>&width=400&height=200&markers=<markers>&zoom=<zoom>&markerStyles=m,A|m,B,0xff0000"
// (the first marker A, the second B in red), the whole text percent-encoded for a URL query. Host, key
// and package come from the property list's current environment.
std::string staticMapUrl(const std::string& markers, int zoom);

// ---- Chat
// The chat command "add_friend" without data to the user, through the chat manager; tests put a
// recorder in its place (nullptr puts the chat manager back).
void sendAddFriendCommand(const std::string& userId);
void setAddFriendCommandSender(std::function<void(const std::string& userId)> sender);
// The friend-accepted message ("ZU:AgreeReq") to the user, through the chat manager; tests put a
// recorder in its place (nullptr puts the chat manager back).
void sendAcceptMessage(const std::string& userId);
void setAcceptMessageSender(std::function<void(const std::string& userId)> sender);
// A new friend stored in the per-user store, then "RefreshFriend" posted.
void storeNewFriend(const Json& userRecord);

// ---- The own match word
// The share page of a match word: "<base>/user/html/share/share_code.html?nick_name=…&match_word=…",
// each value percent-encoded once (unreserved set), so "&", "#" or a space in a nickname cannot
// break the link; the one link goes to all four targets.
std::string matchWordShareLink(const std::string& baseUrl, const std::string& nickName, const std::string& word);
// Shares the user's match word to a target of the share sheet (0 WeChat chat, 1 WeChat Moments,
// 2 QQ, 3 Weibo) through the application's share manager; with no word, the alert "塔维口令获取未成功！"
// from `screen` instead.
void shareMatchWord(int target, const std::string& word, const std::shared_ptr<UIViewController>& screen);
// The alerts of switching the word on and off; `confirmed` runs on "确认" / "关闭".
void showActiveMatchWordAlert(const std::shared_ptr<UIViewController>& screen, std::function<void()> confirmed);
void showCloseMatchWordAlert(const std::shared_ptr<UIViewController>& screen, std::function<void()> confirmed);
// Plays a sound file of the application's resources, without waiting.
void playSoundEffect(const std::string& fileName);

// ---- Views of the interface files
std::shared_ptr<UILabel> label(CGRect frame, const UIFont& font, const UIColor& colour,
                               int alignment = 0 /* 0 left, 1 centre, 2 right */);
std::shared_ptr<UIButton> button(CGRect frame, const std::string& title, const UIFont& font, const UIColor& colour);
// The border of buttons and boxes: `width` points of `colour`, corners of `radius`.
void border(UIView& view, const UIColor& colour, CGFloat width, CGFloat radius);
// The matching screens' carousel of cards: paged, turning slowly, with a slight perspective.
std::shared_ptr<CarouselView> cardCarousel(const std::shared_ptr<CarouselViewDataSource>& source,
                                           const std::shared_ptr<CarouselViewDelegate>& delegate);

}  // namespace zumatch
