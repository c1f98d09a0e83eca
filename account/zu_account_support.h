// Small pieces the account screens share: the toast delays, the password digest, the log line of
// an answer that may carry tokens, and the check of a sign-in answer. Main thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

class UIScrollView;
class UITextField;
class UIView;
class UIButton;
class ZUCountDownTool;

// A mobile number with the four characters from index 3 replaced by "****" ("138****8000"): the
// nickname a registration proposes and the number the phone screens show. A shorter text has what
// there is masked (UTF-16 units), never read past its end.
std::string ZUMaskedMobile(const std::string& mobile);

namespace zu_account {

// Keyboard handling of the account screens: a field that starts editing moves the content so it
// stays in view (top inset = half the content view's height minus half the field's top minus 160,
// in 0.3 s); a tap or a drag ends editing and resets the inset (0.3 s for the tap).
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

// The text shown for an answer that cannot sign anybody in.
inline constexpr char kIncompleteSignInText[] = "登录失败，请稍后再试";

}  // namespace zu_account
