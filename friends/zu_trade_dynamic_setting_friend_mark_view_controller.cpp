#include "friends/zu_trade_dynamic_setting_friend_mark_view_controller.h"

#include <any>

#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "app/zu_text_field.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

void registerTradeDynamicSettingFriendMarkNib() {
  tavi::InterfaceBuilder::registerNib(kZUTradeDynamicSettingFriendMarkClass, [](const std::shared_ptr<UIResponder>& owner) {
    CGRect screen = UIScreen::mainScreen().bounds();
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    auto field = tavi::makeUI<UITextField>(CGRectMake(0, 84, screen.size.width, 44));
    field->setBackgroundColor(UIColor::whiteColor());
    field->setPlaceholder("请输入备注");
    // The text starts 15 points in, as the count below it ends 15 points before the edge.
    field->setLeftView(tavi::makeUI<UIView>(CGRectMake(0, 0, 15, 44)));
    field->setLeftViewMode(UITextFieldViewMode::Always);
    auto label = std::make_shared<UILabel>(CGRectMake(15, 136, screen.size.width - 30, 20));
    label->setFont(UIFont::fontWithName("PingFangSC-Regular", 13));
    label->setTextColor(UIColor(142.0 / 255, 142.0 / 255, 142.0 / 255, 1));
    label->setTextAlignment(NSTextAlignment::Right);
    root->addSubview(field);
    root->addSubview(label);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUTradeDynamicSettingFriendMarkViewController>(owner)) {
      screenOwner->inputTextField = field;
      screenOwner->countLabel = label;
      field->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

ZUTradeDynamicSettingFriendMarkViewController::~ZUTradeDynamicSettingFriendMarkViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZUTradeDynamicSettingFriendMarkViewController::initViews() {
  ZUBaseViewController::initViews();
  countLeft = static_cast<long>(kMaxCount);
  UIViewControllerNavBar::setCustomTitle(*this, "设置备注");
  UIViewControllerNavBar::addRightBarButtonItem(
      *this, nullptr, std::string("确定"), UIFont::fontWithName("PingFangSC-Regular", 13),
      UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1),
      tavi::bindAction(sharedAs<ZUTradeDynamicSettingFriendMarkViewController>(),
                       &ZUTradeDynamicSettingFriendMarkViewController::confirm));
  markString = tavi::utf16Prefix(markString, kMaxCount);
  if (auto field = inputTextField.lock()) field->setText(markString);
  showCount(markString);
  std::weak_ptr<ZUTradeDynamicSettingFriendMarkViewController> weak =
      sharedAs<ZUTradeDynamicSettingFriendMarkViewController>();
  tavi::NotificationCenter::defaultCenter().addObserver(this, UITextFieldTextDidChangeNotification, nullptr,
                                                        [weak](const tavi::Notification&) {
                                                          if (auto self = weak.lock()) self->textDidChange();
                                                        });
}

void ZUTradeDynamicSettingFriendMarkViewController::showCount(const std::string& text) {
  const size_t length = tavi::utf16Length(text);
  countLeft = static_cast<long>(length >= kMaxCount ? 0 : kMaxCount - length);
  if (auto label = countLabel.lock()) label->setText(tavi::format("还剩%li个字", countLeft));
}

bool ZUTradeDynamicSettingFriendMarkViewController::shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                                                                 const std::string& replacement) {
  const size_t before = tavi::utf16Length(field.text());
  const size_t removed = range.location > before ? 0 : std::min(range.length, before - range.location);
  return before - removed + tavi::utf16Length(replacement) <= kMaxCount;
}

void ZUTradeDynamicSettingFriendMarkViewController::textDidChange() {
  auto field = inputTextField.lock();
  if (!field) return;
  showCount(UITextFieldMaxCount::subStringWithMaxCount(*field, kMaxCount));
}

namespace {

std::string trimmedOfSpacesAndTabs(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

void ZUTradeDynamicSettingFriendMarkViewController::confirm() {
  auto field = inputTextField.lock();
  const std::string remark = trimmedOfSpacesAndTabs(field ? field->text() : markString);
  ZUHintTool::tool().showTextHUDWithIndicator("正在设置", 10, view());
  std::weak_ptr<ZUTradeDynamicSettingFriendMarkViewController> weak =
      sharedAs<ZUTradeDynamicSettingFriendMarkViewController>();
  const long long friendId = userId;
  ZUHttpsRequestManager::manager().requestSettingFriendMarkWithUserId(
      friendId, remark, [weak, friendId, remark](const ZUResult&, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (self) ZUHintTool::tool().hideHUDInView(self->view());
        if (error) {
          ZUHintTool::tool().showTextHUD(error->localizedDescription);
          return;
        }
        ZUHintTool::tool().showTextHUD("设置成功");
        if (auto model = ZUCoreDataIMManager::manager().findUserByID(std::to_string(friendId))) {
          model->note = remark;
          ZUCoreDataIMManager::manager().insertUesr(model);
        }
        if (self) {
          if (auto navigation = self->navigationController()) navigation->popViewControllerAnimated(true);
        }
      });
}
