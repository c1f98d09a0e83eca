// ZUTradeDynamicSettingFriendMarkViewController: "设置备注" from the settings of a friend's dynamics
// page. The edit-a-text screen with its own "确定": one field of at most 16 characters (UTF-16
// units) with a "还剩%li个字" counter; "确定" sends the remark, trimmed of spaces and tabs, and on
// success writes it to the stored friend and pops. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/zu_alter_text_view_controller.h"
#include "friends/friends_routes.h"

inline constexpr const char* kZUTradeDynamicSettingFriendMarkClass = "ZUTradeDynamicSettingFriendMarkViewController";

class ZUTradeDynamicSettingFriendMarkViewController : public ZUAlterTextViewController {
 public:
  using ZUAlterTextViewController::ZUAlterTextViewController;

  void setUserId(long long value) { userId = value; }
  void setMarkString(const std::string& value) { markString = value; }

  long long userId = 0;
  std::string markString;
  long countLeft = 0;
  // This screen's names for the editor's field and counter.
  std::weak_ptr<UITextField>& inputTextField = noteTextField;
  std::weak_ptr<UILabel>& countLabel = noteLabel;

  void initViews() override;
  void confirm() override;
  void updateCounter(const std::string& text) override;

 protected:
  Look look() const override;
};

void registerTradeDynamicSettingFriendMarkNib();
