// The three screens the personal-information screen opens to change one field each:
//  - ZUNicknameViewController ("昵称修改"): at most 16 characters, not empty; a saved nickname also
//    refreshes the chat kit's entry of the user;
//  - ZUPersonalizedSignatureViewController ("设置签名"): at most 20 characters, may be empty; a badge
//    counts what is left;
//  - ZUDisplayHeadViewController ("头像"): the avatar large, replaced from the camera or the album
//    ("从手机相册选择"), always uploaded redrawn to 512 × 512.
// Each sends its field to func_account_update and keeps it in the profile once the server accepts it.
// Interface files named after the classes. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "account/zu_avatar_change.h"
#include "platform/ui/text_input.h"

class UIImageView;
class UILabel;

class ZUNicknameViewController : public ZUBaseViewController, public UITextFieldDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  static constexpr size_t kMaxLength = 16;

  std::weak_ptr<UITextField> nickNameTF;
  std::string DistinguishString;
  std::shared_ptr<tavi::ProgressOverlay> hub;

  void initViews() override;
  void viewDidLoad() override;
  void backItemClick();
  void preserved();
  void requestUpdateNickNmae();
  void saveNickNameStringOfBack();
  void refreshUserInfoCache();
  bool shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range, const std::string& replacement) override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
};

class ZUPersonalizedSignatureViewController : public ZUBaseViewController, public UITextViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UITextView> signatureText;
  std::weak_ptr<UILabel> badgeLabel;
  std::weak_ptr<UILabel> badgeNumLabel;
  int maxTextNumber = 20;
  std::string DistinguishString;
  std::shared_ptr<tavi::ProgressOverlay> hub;

  void initViews() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void backItemClick();
  void rightItemClick();
  void requestUpdateProfile();
  void saveProfileStringOfBack();
  void settingBadgeString();
  void textViewDidBeginEditing(UITextView& textView) override;
  bool shouldChangeTextInRange(UITextView& textView, tavi::Utf16Range range, const std::string& replacement) override;
  void textViewDidChange(UITextView& textView) override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
};

class ZUDisplayHeadViewController : public ZUAvatarChangingViewController {
 public:
  using ZUAvatarChangingViewController::ZUAvatarChangingViewController;
  std::weak_ptr<UIImageView> displayImageView;

  void initViews() override;
  void rightItemClick();
  void actionBackClick();
  void completeHints(const std::string& text);

 protected:
  std::string albumTitle() const override { return "从手机相册选择"; }
  std::function<std::string()> pictureData(const UIImage& edited) const override;
  void avatarUpdated() override;
  void avatarUpdateFailed(const std::string& text) override;
};
