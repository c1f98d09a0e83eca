/*
 * Supplies the look, the counter and the confirm step of the remark editor built on the shared
 * text-editing screen. The remark set by the opener is cut to the limit on loading, and edits
 * update the count left. Confirming sends the trimmed text, and only a reply without an error
 * changes the stored friend and leaves the screen.
 */
#include "friends/zu_trade_dynamic_setting_friend_mark_view_controller.h"

#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "platform/foundation/text.h"
#include "platform/ui/navigation_controller.h"

void registerTradeDynamicSettingFriendMarkNib() {
  ZUAlterTextViewController::registerNib(kZUTradeDynamicSettingFriendMarkClass, [](UITextField& field) {
    field.setPlaceholder("请输入备注");
  });
}

ZUAlterTextViewController::Look ZUTradeDynamicSettingFriendMarkViewController::look() const {
  return Look{UIFont::fontWithName("PingFangSC-Regular", 13), UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1),
              /*focusOnLoad=*/false, /*countsOwnField=*/true};
}

// The editor shows what is set here once the base screen has loaded.
void ZUTradeDynamicSettingFriendMarkViewController::initViews() {
  ZUAlterTextViewController::initViews();
  countLeft = static_cast<long>(kMaxCount);
  UIViewControllerNavBar::setCustomTitle(*this, "设置备注");
  // Cut before the copy below, so both strings hold the same text within the limit.
  markString = tavi::utf16Prefix(markString, kMaxCount);
  oldNickname = markString;
}

void ZUTradeDynamicSettingFriendMarkViewController::updateCounter(const std::string& text) {
  ZUAlterTextViewController::updateCounter(text);
  countLeft = static_cast<long>(charactersLeft(text));
}

namespace {

// Text of blanks alone gives "". For "  ab\t" the first kept index is 2 and the last 3, so the
// length is 3 - 2 + 1 = 2.
std::string trimmedOfSpacesAndTabs(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Falls back to the remark set on the screen when the field is gone. An empty result is still
// sent.
void ZUTradeDynamicSettingFriendMarkViewController::confirm() {
  auto field = inputTextField.lock();
  const std::string remark = trimmedOfSpacesAndTabs(field ? field->text() : markString);
  ZUHintTool::tool().showTextHUDWithIndicator("正在设置", 10, view());
  // The reply may come after the screen has gone. The weak pointer keeps it from being held, while
  // the id and remark are copied so the stored friend can still be updated.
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
