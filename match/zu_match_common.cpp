#include "match/zu_match_common.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "chat/screens/zephyun_manager.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/services/app_settings.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace zumatch {

UIColor grey(int level, double alpha) { return UIColor(level / 255.0, level / 255.0, level / 255.0, alpha); }
UIColor rgb(int red, int green, int blue, double alpha) { return UIColor(red / 255.0, green / 255.0, blue / 255.0, alpha); }
UIFont pingFang(CGFloat size) { return UIFont::fontWithName("PingFangSC-Regular", size); }
UIFont pingFangSemibold(CGFloat size) { return UIFont::fontWithName("PingFangSC-Semibold", size); }
UIColor gainRed() { return rgb(255, 77, 85); }
UIColor lossGreen() { return rgb(82, 204, 122); }

Json answerCopy(const ZUResult& result) { return result ? *result : Json::object(); }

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
  char text[64];
  std::snprintf(text, sizeof text, "%.2f%%", static_cast<double>(value));
  return text;
}

Figure cardIncome(const Json& record, const UIColor& zero) {
  const float x = incomeRatio(record) * 100;
  const UIColor colour = x > 0 ? gainRed() : x < 0 ? lossGreen() : zero;
  if (x == 0 || incomeRatioText(record).empty()) return {"0.00%", colour};
  return {percentText(x), colour};
}

namespace {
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

void setAddFriendCommandSender(std::function<void(const std::string& userId)> sender) {
  addFriendSender() = std::move(sender);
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

std::shared_ptr<UIView> lightBlurView(CGRect frame) {
  auto view = tavi::makeUI<UIView>(frame);
  view->setBackgroundColor(UIColor(248.0 / 255, 248.0 / 255, 250.0 / 255, 0.92));
  view->setUserInteractionEnabled(false);
  return view;
}

std::shared_ptr<UILabel> label(CGRect frame, const UIFont& font, const UIColor& colour, int alignment) {
  auto l = tavi::makeUI<UILabel>(frame);
  l->setFont(font);
  l->setTextColor(colour);
  l->setTextAlignment(alignment == 1 ? NSTextAlignment::Center : alignment == 2 ? NSTextAlignment::Right : NSTextAlignment::Left);
  return l;
}

std::shared_ptr<UIButton> button(CGRect frame, const std::string& title, const UIFont& font, const UIColor& colour) {
  auto b = tavi::makeUI<UIButton>(frame);
  b->setTitle(title, UIControlStateNormal);
  b->setTitleColor(colour, UIControlStateNormal);
  b->titleLabel()->setFont(font);
  return b;
}

void border(UIView& view, const UIColor& colour, CGFloat width, CGFloat radius) {
  view.layer().setBorderColor(colour);
  view.layer().setBorderWidth(width);
  view.layer().setCornerRadius(radius);
  view.setClipsToBounds(true);
}

}  // namespace zumatch
