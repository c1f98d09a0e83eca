/*
 * Gathers what the account forms share: building their views, checking input, running the SMS code
 * countdown, and handling answers and picture addresses. A form typically starts the countdown
 * with a valid phone number, shows the remaining seconds on its button and gets the button back
 * when the count finishes. Answers pass through a redacting copy before they are logged. Picture
 * addresses are stored without a token and completed from the profile at the moment of use, so the
 * two address functions have to agree on the trailing slash.
 */
#include "account/zu_account_support.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_count_down_tool.h"
#include "app/nsstring_verify.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/window.h"

// Hides up to four characters after the first three: "13800138000" becomes "138****8000" and
// "12345" becomes "123**". Three or fewer come back unchanged. Counting in UTF-16 units keeps the
// positions right for text that is not ASCII.
std::string ZUMaskedMobile(const std::string& mobile) {
  const std::u16string units = tavi::toUtf16(mobile);
  if (units.size() <= 3) return mobile;
  const size_t masked = std::min<size_t>(4, units.size() - 3);
  std::u16string out = units.substr(0, 3) + std::u16string(masked, u'*');
  if (units.size() > 7) out += units.substr(7);
  return tavi::fromUtf16(out);
}

namespace zu_account {

// The upper case is part of the result: a lower-case digest of the same password is a different
// text to whoever compares it.
std::string passwordDigest(std::string_view password) { return tavi::md5HexUpper(password); }

namespace {
// Matches by substring and ignores case, so "access_token" and "LongToken" are both caught by
// "token", while "user_id" is not. New words in the list must be lower case, because the key is
// lowered before the search.
bool isSecretKey(const std::string& key) {
  static const char* const kSecret[] = {"token", "password", "pass_word", "passwd", "verify_code", "auth_id",
                                        "authid", "secret"};
  std::string lower;
  // The cast to unsigned char is needed because tolower is undefined for the negative values a
  // plain char can hold in UTF-8 text.
  for (char c : key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : kSecret) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// Works on a copy and goes down through objects and arrays, so a token nested in a list is hidden
// too. A secret key loses its whole value, even when that is an object, and other values keep
// their place and order.
nlohmann::ordered_json hidden(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, item] : value.items()) out[key] = isSecretKey(key) ? nlohmann::ordered_json("***") : hidden(item);
    return out;
  }
  if (value.is_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(hidden(item));
    return out;
  }
  return value;
}
}  // namespace

void logRedacted(std::string_view what, const nlohmann::ordered_json& answer) {
  // Two passes: the first hides values by key while the structure is still there, the second works
  // on the finished text.
  tavi::logMessage(tavi::LogLevel::Info, "account", std::string(what) + ": " + tavi::redact(hidden(answer).dump()));
}

// Asks for both tokens and the user id, present, not null and not an empty text. A number passes
// whatever its value, since user_id may come as 10086 and not as "10086".
bool isCompleteSignInAnswer(const nlohmann::ordered_json& answer) {
  if (!answer.is_object()) return false;
  for (const char* key : {"access_token", "user_token", "user_id"}) {
    auto it = answer.find(key);
    if (it == answer.end() || it->is_null()) return false;
    if (it->is_string() && it->get<std::string>().empty()) return false;
  }
  return true;
}

void keepFieldInView(const std::shared_ptr<UIScrollView>& scroll, const std::shared_ptr<UIView>& content,
                     UITextField& field) {
  if (!scroll || !content) return;
  scroll->keepAboveKeyboard(field);
}

void resetInset(const std::shared_ptr<UIScrollView>& scroll, bool animated) {
  if (!scroll) return;
  // Only the keyboard's part of the inset goes (the top keeps the room under the status bar), and the
  // content comes back down as far as it had lifted it.
  auto settle = [scroll] {
    // The inset is changed first, so that the offset limits read below are those without the
    // keyboard. With a maximum offset of 0, a content lifted to 120 comes back to 0; an offset
    // already within the limits is not written again.
    UIEdgeInsets inset = scroll->contentInset();
    inset.bottom = 0;
    scroll->setContentInset(inset);
    const CGPoint offset = scroll->contentOffset();
    const CGFloat y = std::clamp(offset.y, scroll->minimumContentOffset().y, scroll->maximumContentOffset().y);
    if (y != offset.y) scroll->setContentOffset(CGPointMake(offset.x, y), false);
  };
  if (animated) {
    UIView::animateWithDuration(0.3, settle);
  } else {
    settle();
  }
}

std::shared_ptr<UIButton> makeTextButton(double x, double y, double w, double h, const std::string& title,
                                         double size) {
  auto button = tavi::makeUI<UIButton>(CGRectMake(x, y, w, h));
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(UIColor(0.3, 0.3, 0.3, 1), UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(size));
  return button;
}

std::shared_ptr<UITextField> makeNumberField(double x, double y, double w, double h, const std::string& placeholder) {
  auto field = tavi::makeUI<UITextField>(CGRectMake(x, y, w, h));
  field->setPlaceholder(placeholder);
  field->setFont(UIFont::systemFontOfSize(15));
  field->setKeyboardType(UIKeyboardType::NumberPad);
  return field;
}

// Lowers the font by half a point at a time until the hint fits or the next step would fall below
// the smallest size. Placeholder, font and frame must be set before the call. The font belongs to
// the field, so typed text shrinks with the hint.
void fitHintToField(UITextField& field) {
  const CGFloat room = field.textRectForBounds(field.bounds()).size.width;
  UIFont font = field.font();
  while (font.pointSize() - 0.5 >= kSmallestHintSize &&
         TextMeasurer::current().widthOfLine(field.placeholder(), font) > room) {
    font = font.fontWithSize(font.pointSize() - 0.5);
  }
  field.setFont(font);
}

std::shared_ptr<UIButton> makeFetchCodeButton(double x, double y, double w, double h) {
  auto button = makeTextButton(x, y, w, h, kFetchCodeTitle, 14);
  button->setTitleColor(UIColor(0.86, 0.2, 0.2, 1), UIControlStateNormal);
  // The grey shows during a countdown, because showCountDown disables the button.
  button->setTitleColor(UIColor(0.6, 0.6, 0.6, 1), UIControlStateDisabled);
  return button;
}

std::shared_ptr<UIButton> makeDarkButton(double x, double y, double w, double h, const std::string& title) {
  auto button = makeTextButton(x, y, w, h, title, 17);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->setBackgroundColor(UIColor(57.0 / 255, 57.0 / 255, 57.0 / 255, 1));
  return button;
}

// The widths share one right edge: on a screen 375 wide the phone field ends at 300, the code
// field at 190, and the button fills 200 to 300. Changing one number means checking the others.
PhoneCodeRows addPhoneCodeRows(UIView& box, double screenWidth) {
  const double w = screenWidth;
  PhoneCodeRows rows;
  rows.phone = makeNumberField(15, 0, w - 90, 50, "请输入手机号");
  auto separator = tavi::makeUI<UIView>(CGRectMake(15, 50, w - 90, 0.5));
  separator->setBackgroundColor(UIColor(0.88, 0.88, 0.88, 1));
  rows.code = makeNumberField(15, 50, w - 200, 50, "请输入验证码");
  rows.fetch = makeFetchCodeButton(w - 175, 60, 100, 30);
  box.addSubview(rows.phone);
  box.addSubview(separator);
  box.addSubview(rows.code);
  box.addSubview(rows.fetch);
  return rows;
}

IconTile makeIconTile(double x, double y, double w, double h, const std::string& image, const std::string& name,
                      const IconTileStyle& style) {
  IconTile tile;
  tile.view = tavi::makeUI<UIView>(CGRectMake(x, y, w, h));
  tile.icon = tavi::makeUI<UIImageView>(CGRectMake((w - style.iconSize) / 2, style.iconTop, style.iconSize, style.iconSize));
  tile.icon->setImage(UIImage::imageNamed(image));
  tile.icon->setBackgroundColor(UIColor(style.iconGrey, style.iconGrey, style.iconGrey, 1));
  tile.icon->layer().setCornerRadius(style.iconSize / 2);
  auto label = tavi::makeUI<UILabel>(CGRectMake(0, style.labelTop, w, style.labelHeight));
  label->setText(name);
  label->setFont(UIFont::systemFontOfSize(12));
  label->setTextColor(UIColor(style.labelGrey, style.labelGrey, style.labelGrey, 1));
  label->setTextAlignment(NSTextAlignment::Center);
  // The button has no title and covers the whole tile. It is added last so that it lies above the
  // icon and label and takes the taps meant for them.
  tile.button = tavi::makeUI<UIButton>(CGRectMake(0, 0, w, h));
  tile.view->addSubview(tile.icon);
  tile.view->addSubview(label);
  tile.view->addSubview(tile.button);
  return tile;
}

// The tool comes back full but not running; startCodeCountDown starts it once the number has
// passed.
std::shared_ptr<ZUCountDownTool> makeCountDownTool(const std::string& tag,
                                                   const std::shared_ptr<ZUCountDownToolDelegate>& delegate) {
  auto tool = std::make_shared<ZUCountDownTool>();
  tool->tag = tag;
  tool->ignoreStart = false;
  tool->setSecondLeft(ZUCountDownTool::kCountDownSeconds);
  tool->delegate = delegate;
  return tool;
}

void addBackItem(ZUBaseViewController& screen) {
  UIViewControllerNavBar::addLeftBarButtonItem(
      screen, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(screen.sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
}

void showNavigationBar(ZUBaseViewController& screen, bool animated) {
  if (auto navigation = screen.navigationController()) navigation->setNavigationBarHidden(false, animated);
}

void addDismissTap(UIView& view, tavi::TargetAction action) {
  auto tap = std::make_shared<UITapGestureRecognizer>(std::move(action));
  // Without this the recogniser would cancel touches it recognises, and buttons inside the view
  // would miss their taps.
  tap->setCancelsTouchesInView(false);
  view.addGestureRecognizer(tap);
}

void dismissKeyboard(UIView& view, const std::shared_ptr<UIScrollView>& scroll) {
  view.endEditing(true);
  resetInset(scroll, true);
}

// False means the number was refused, the alert is up and the tool was not started, so a caller
// can use the result to decide whether to ask for a code.
bool startCodeCountDown(ZUBaseViewController& screen, const std::string& phone, ZUCountDownTool& tool) {
  if (!NSStringVerify::verfiyPhoneNumber(phone)) {
    screen.showAlertWithMessage("手机号有误");
    return false;
  }
  tool.startCounting();
  return true;
}

void toggleSecure(const std::shared_ptr<UITextField>& field, const std::shared_ptr<UIButton>& button) {
  if (!field) return;
  field->setSecureTextEntry(!field->isSecureTextEntry());
  if (button) {
    // The picture is chosen after the switch, so it shows the new state of the field.
    button->setImage(UIImage::imageNamed(field->isSecureTextEntry() ? "icon_completeRegister_eyebrow"
                                                                    : "icon_completeRegister_eye"),
                     UIControlStateNormal);
  }
}

std::string textOf(const std::weak_ptr<UITextField>& field) {
  auto strong = field.lock();
  return strong ? strong->text() : "";
}

void hideBusyHUD() { ZUHintTool::tool().hideHUD(); }

// Checks the phone first and stops at the first fault, so one hint is shown at a time.
bool verifyPhoneAndCode(const std::string& phone, const std::string& code) {
  if (!NSStringVerify::verfiyPhoneNumber(phone)) {
    ZUHintTool::tool().showTextHUD("手机号有误", kInputToastDelay);
    return false;
  }
  if (!NSStringVerify::verifyEmptyString(code)) {
    ZUHintTool::tool().showTextHUD("验证码不能为空", kInputToastDelay);
    return false;
  }
  return true;
}

void showCountDown(const std::shared_ptr<UIButton>& button, double leftSecond) {
  if (!button) return;
  // Rounds up, so 59.2 seconds left shows as "60s". The tiny subtraction keeps rounding noise from
  // adding a second: 59.0000000005 still shows as "59s".
  button->setTitle(tavi::format("%.0fs", std::ceil(leftSecond - 1e-9)), UIControlStateNormal);
  button->setEnabled(false);
}

void finishCountDown(const std::shared_ptr<UIButton>& button, ZUCountDownTool& tool, const std::string& title) {
  if (button) {
    button->setEnabled(true);
    button->setTitle(title, UIControlStateNormal);
  }
  // Refilled even when the button is gone, so the next count starts from the full time.
  tool.setSecondLeft(ZUCountDownTool::kCountDownSeconds);
}

void endEditingOnDrag(UIView& view, UIScrollView& scroll) {
  // Scrolling done by code, such as lifting a field above the keyboard, is not a drag and must not
  // close the keyboard.
  if (!scroll.isDragging()) return;
  view.endEditing(true);
  scroll.setContentInset(UIEdgeInsetsZero);
}

FormViews makeFormViews() {
  const CGRect screen = UIScreen::mainScreen().bounds();
  FormViews form;
  form.root = tavi::makeUI<UIView>(screen);
  form.root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
  form.scroll = tavi::makeUI<UIScrollView>(screen);
  form.content = tavi::makeUI<UIView>(screen);
  form.scroll->addSubview(form.content);
  form.scroll->setContentSize(screen.size);
  form.root->addSubview(form.scroll);
  return form;
}

// Keeps a successful change whose screen has gone. The sender's id is compared with the current
// one, so an answer for 10086 that arrives when 10087 is signed in is dropped and does not
// overwrite the new user's profile.
void keepProfileUpdateWithoutScreen(const ZUResult& result, const std::optional<std::string>& sender,
                                    const std::function<void()>& keep) {
  if (!result || ZUErrorNo(*result) != 0 || sender != ZUProfileManager::manager().userId()) return;
  // Keeping comes before the notification, so that observers read the new values.
  keep();
  tavi::NotificationCenter::defaultCenter().post(kProfileKeptWithoutScreenNotification);
}

}  // namespace zu_account

namespace zu_account {

// Accepts 1 as text, integer or floating number, since the type may differ between answers. A
// missing key, the text "01" and a JSON true all give false.
bool answerFlagIsOne(const nlohmann::ordered_json& answer, const char* key) {
  if (!answer.is_object()) return false;
  auto it = answer.find(key);
  if (it == answer.end()) return false;
  if (it->is_string()) return it->get<std::string>() == "1";
  if (it->is_number_integer()) return it->get<int64_t>() == 1;
  if (it->is_number()) return it->get<double>() == 1.0;
  return false;
}

// The closing slash marks an address that still needs a token, and pictureAddressForUse looks for
// exactly that.
std::string storedPictureAddress(const std::string& ossPrefix, const std::string& ossId) {
  return ossPrefix + ossId + "/";
}

std::string pictureAddressForUse(const std::string& stored) {
  if (stored.empty() || stored.back() != '/') return stored;
  return stored + ZUProfileManager::manager().accessToken().value_or("");
}

}  // namespace zu_account
