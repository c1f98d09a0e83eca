// ZUTradeDynamicSettingFriendMarkViewController: "设置备注" from the settings of a friend's dynamics
// page. One field of at most 16 characters (UTF-16 units) with a "还剩%li个字" counter; "确定" sends
// the remark, trimmed of spaces and tabs, and on success writes it to the stored friend and pops.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"
#include "friends/friends_routes.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"

inline constexpr const char* kZUTradeDynamicSettingFriendMarkClass = "ZUTradeDynamicSettingFriendMarkViewController";

class ZUTradeDynamicSettingFriendMarkViewController : public ZUBaseViewController, public UITextFieldDelegate {
 public:
  static constexpr size_t kMaxCount = 16;
  using ZUBaseViewController::ZUBaseViewController;
  ~ZUTradeDynamicSettingFriendMarkViewController() override;

  void setUserId(long long value) { userId = value; }
  void setMarkString(const std::string& value) { markString = value; }

  long long userId = 0;
  std::string markString;
  long countLeft = 0;
  std::weak_ptr<UITextField> inputTextField;
  std::weak_ptr<UILabel> countLabel;

  void initViews() override;
  bool shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                     const std::string& replacement) override;
  void confirm();

 private:
  void textDidChange();
  void showCount(const std::string& text);
};

void registerTradeDynamicSettingFriendMarkNib();
