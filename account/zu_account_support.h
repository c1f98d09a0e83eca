// Small pieces the account screens share: the form's frame, fields and buttons, the SMS-code
// button with its countdown, the keyboard handling, the answer of a request under the busy HUD, the
// toast delays, the password digest, the log line of an answer that may carry tokens, and the check
// of a sign-in answer. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "api/zu_api_types.h"
#include "platform/ui/target_action.h"

class UIScrollView;
class UITextField;
class UIView;
class UIButton;
class UIImageView;
class ZUCountDownTool;
class ZUCountDownToolDelegate;
class ZUBaseViewController;

// A mobile number with the four characters from index 3 replaced by "****" ("138****8000"): the
// nickname a registration proposes and the number the phone screens show. A shorter text has what
// there is masked (UTF-16 units), never read past its end.
std::string ZUMaskedMobile(const std::string& mobile);

namespace zu_account {

// Keyboard handling of the account screens: a field that starts editing lifts the content once, only
// as far as the keyboard covers it (UIScrollView::keepAboveKeyboard); a tap or a drag ends editing,
// resets the inset and brings the content back down (0.3 s for the tap).
void keepFieldInView(const std::shared_ptr<UIScrollView>& scroll, const std::shared_ptr<UIView>& content,
                     UITextField& field);
void resetInset(const std::shared_ptr<UIScrollView>& scroll, bool animated);
// A drag of the form ends editing in `view` and drops the inset at once (other scrolls change nothing).
void endEditingOnDrag(UIView& view, UIScrollView& scroll);

// The frame of a scrolled account form: a light grey root the size of the screen holding a scroll
// view whose content view, of the same size, takes the form's fields.
struct FormViews {
  std::shared_ptr<UIView> root;
  std::shared_ptr<UIScrollView> scroll;
  std::shared_ptr<UIView> content;
};
FormViews makeFormViews();
// A button the interface files of the account screens share: a title in `size` points.
std::shared_ptr<UIButton> makeTextButton(double x, double y, double w, double h, const std::string& title,
                                         double size);

// A field of the account forms that takes digits: 15-point text, the number pad.
std::shared_ptr<UITextField> makeNumberField(double x, double y, double w, double h, const std::string& placeholder);
// A password field's hint states the rule a password must meet, and a person reads it whole: on a
// phone too narrow for it at the field's size, the field's font steps down half a point at a time
// until the hint fits, to no less than kSmallestHintSize (then it ends in "…" as before).
inline constexpr double kSmallestHintSize = 12;
void fitHintToField(UITextField& field);
// The title of the SMS-code button at rest.
inline constexpr char kFetchCodeTitle[] = "获取验证码";
// The SMS-code button: kFetchCodeTitle in 14 points, red, grey while disabled.
std::shared_ptr<UIButton> makeFetchCodeButton(double x, double y, double w, double h);
// The main button of a form: a white title in 17 points on dark grey.
std::shared_ptr<UIButton> makeDarkButton(double x, double y, double w, double h, const std::string& title);
// The rows of the white box that asks for a mobile number and its SMS code (registration, the
// outside-account bind) on a screen `screenWidth` wide: the number, a separator line, the code and
// the code button, added to `box` in that order.
struct PhoneCodeRows {
  std::shared_ptr<UITextField> phone;
  std::shared_ptr<UITextField> code;
  std::shared_ptr<UIButton> fetch;
};
PhoneCodeRows addPhoneCodeRows(UIView& box, double screenWidth);

// A tile naming an outside service (the sign-in's services, the share sheet's targets): a round
// picture centred at the top over its name in 12 points, the whole tile one button. Sizes and greys
// differ between the screens.
struct IconTileStyle {
  double iconSize;
  double iconTop;
  double iconGrey;  // the picture's background, white = 1
  double labelTop;
  double labelHeight;
  double labelGrey;
};
struct IconTile {
  std::shared_ptr<UIView> view;
  std::shared_ptr<UIImageView> icon;
  std::shared_ptr<UIButton> button;
};
IconTile makeIconTile(double x, double y, double w, double h, const std::string& image, const std::string& name,
                      const IconTileStyle& style);

// The countdown of a screen's SMS-code button: tagged with the screen's class name, 90 s left,
// reporting to `delegate`.
std::shared_ptr<ZUCountDownTool> makeCountDownTool(const std::string& tag,
                                                   const std::shared_ptr<ZUCountDownToolDelegate>& delegate);
// The bar's back button of an account screen ("icon_nav_Back-1", going back).
void addBackItem(ZUBaseViewController& screen);
// Shows the navigation bar that the sign-in and registration screens hide: a screen pushed from them
// whose title and back button live in the bar calls it as it appears.
void showNavigationBar(ZUBaseViewController& screen, bool animated);
// A tap anywhere on `view` runs `action`; the touch still reaches the control under it.
void addDismissTap(UIView& view, tavi::TargetAction action);
// What such a tap does on a scrolled form: editing ends and the inset goes back to zero in 0.3 s.
void dismissKeyboard(UIView& view, const std::shared_ptr<UIScrollView>& scroll);
// The press of an SMS-code button: a mobile number that is not valid gets the alert "手机号有误" on
// `screen` and false; a valid one starts the countdown and gets true (the caller asks for the code).
[[nodiscard]] bool startCodeCountDown(ZUBaseViewController& screen, const std::string& phone, ZUCountDownTool& tool);
// The text of a field of the screen, "" once it is gone.
std::string textOf(const std::weak_ptr<UITextField>& field);
// Shows or hides a password field's text and sets its eye button's picture to match.
void toggleSecure(const std::shared_ptr<UITextField>& field, const std::shared_ptr<UIButton>& button);
// Hides the busy HUD a request was sent under.
void hideBusyHUD();
// The code-asking screens' words for a code that could not be sent.
inline constexpr char kCodeNotSentText[] = "获取验证码失败";
// The words of the screens that send a code for checking, for a check that failed.
inline constexpr char kCodeNotCheckedText[] = "验证码校验失败";
// The profile screens' words for a change of the profile (a field, the region, the avatar) the server
// did not take.
inline constexpr char kProfileNotChangedText[] = "修改失败，请稍后再试";
// What a screen says of a failed request: the reason the error carries, or, when it gave none, the
// screen's own words for what failed (`fallback`): an empty box would say nothing.
inline std::string refusalText(const std::optional<ZUError>& error, std::string_view fallback) {
  return error && !error->localizedDescription.empty() ? error->localizedDescription : std::string(fallback);
}
// The answer to a request a screen sent under a busy HUD: the HUD goes; once the screen is gone
// nothing more happens; an error is alerted on the screen (its refusalText, `fallback` when it gave
// no reason) unless the request layer told it already, and any other answer runs `then` on it.
template <class Screen>
ZUCompleteBlock alertingAnswer(const std::weak_ptr<Screen>& screen, std::string fallback,
                               std::function<void(Screen&)> then = {}) {
  return [screen, fallback = std::move(fallback), then = std::move(then)](const ZUResult&,
                                                                           const std::optional<ZUError>& error) {
    // A refusal the request layer told took the busy HUD's place with its toast, which stays; an alert
    // would cover it.
    if (error && error->told) return;
    hideBusyHUD();
    auto self = screen.lock();
    if (!self) return;
    if (error) {
      self->showAlertWithMessage(refusalText(error, fallback));
      return;
    }
    if (then) then(*self);
  };
}
// The check before a code is sent for checking: a valid mobile number ("手机号有误") and a code that
// is not empty ("验证码不能为空"), the failure shown as a toast.
[[nodiscard]] bool verifyPhoneAndCode(const std::string& phone, const std::string& code);

// The SMS-code button while its countdown runs: the seconds left ("%.0fs", rounded up), disabled.
void showCountDown(const std::shared_ptr<UIButton>& button, double leftSecond);
// The countdown ended: the button enabled again under `title`, the tool wound back to its 90 s.
void finishCountDown(const std::shared_ptr<UIButton>& button, ZUCountDownTool& tool, const std::string& title);

inline constexpr float kInputToastDelay = 1.5f;
inline constexpr float kBusyDelay = 10.0f;

// MD5 of the UTF-8 bytes as 32 upper-case hex digits: the only form a password leaves in.
std::string passwordDigest(std::string_view password);
// Writes `what` and the answer to the console log with tokens, digests and SMS codes hidden.
void logRedacted(std::string_view what, const nlohmann::ordered_json& answer);
// A sign-in (or registration) answer that can sign somebody in: access_token, user_token and
// user_id all present and not empty. The profile removes a missing field and the start-up chain
// would then find nobody signed in, so such an answer is a failed sign-in.
bool isCompleteSignInAnswer(const nlohmann::ordered_json& answer);
// A yes/no field of an answer ("bind_status", "mobile_registed"): true for the text "1" or the
// number 1, whichever the server sent; false for anything else or a missing field.
bool answerFlagIsOne(const nlohmann::ordered_json& answer, const char* key);

// Picture addresses the profile keeps end in "/" where the server wants the access token: the
// address of a stored picture is oss_prefix + oss_id + "/", and the token of the moment is appended
// only when the picture is loaded or handed over, so nothing kept holds a token.
std::string storedPictureAddress(const std::string& ossPrefix, const std::string& ossId);
std::string pictureAddressForUse(const std::string& stored);

// A profile update's answer once the screen that sent it is gone (left by the back button while the
// answer was slow): the server took the value all the same, so `keep` stores it in the profile too,
// unless the user who sent it (`sender`) has signed out since. Nobody is left to tell of a refusal;
// the screens that show the profile hear kProfileKeptWithoutScreenNotification to show what was kept.
inline constexpr char kProfileKeptWithoutScreenNotification[] = "ZUProfileKeptWithoutScreen";
void keepProfileUpdateWithoutScreen(const ZUResult& result, const std::optional<std::string>& sender,
                                    const std::function<void()>& keep);

// The text shown for an answer that cannot sign anybody in.
inline constexpr char kIncompleteSignInText[] = "登录失败，请稍后再试";

}  // namespace zu_account
