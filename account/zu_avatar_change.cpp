/*
 * Carries a chosen photo from the source sheet to the stored avatar through a chain of callbacks.
 * The picture is encoded on a background queue, then uploaded, and the upload's answer supplies
 * the id and address for the profile update. From the pick on, each step holds the screen only
 * weakly and compares or carries the id of the user who started it, so leaving the screen does not
 * stop the change. One waiting overlay spans encoding, upload and update, and whichever step ends
 * the chain while the screen lives has to hide it.
 */
#include "account/zu_avatar_change.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_support.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_hint_tool.h"
#include "chat/kit/zcim.h"
#include "chat/messages/zc_user_models.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue.h"
#include "platform/ui/alert.h"
#include "platform/ui/image.h"
#include "platform/ui/progress_overlay.h"

namespace {
constexpr char kCameraTitle[] = "拍照";
namespace zu_avatar_change {
constexpr float kWaitDelay = 10.0f;
}  // namespace zu_avatar_change
}  // namespace

namespace zu_account {

// An empty result stands both for missing pixels and for a PNG encoding that failed, so a caller
// cannot tell the two apart.
std::string imageWithImageScaledToSize(const std::shared_ptr<const ImageBitmap>& pixels, double width, double height) {
  if (!pixels) return {};
  // A context of that size at scale 1: the pixels are the points, whatever the source's scale.
  return CGImage::fromBitmap(*pixels, 1).scaledToSize(CGSizeMake(width, height)).pngData().value_or("");
}

}  // namespace zu_account

// The tap is recognised later by its title, so one text must equal kCameraTitle and the other
// albumTitle(); a button with another text does nothing.
void ZUAvatarChangingViewController::creatActionSheet(const std::string& first, const std::string& second) {
  auto sheet = tavi::makeUI<UIActionSheet>(std::nullopt, sharedAs<ZUAvatarChangingViewController>(),
                                           std::string("取消"), std::nullopt, std::vector<std::string>{first, second});
  sheet->showInView(view());
}

// Matching on the title keeps this independent of the button order; the cancel button matches
// neither and falls through.
void ZUAvatarChangingViewController::clickedButtonAtIndex(UIActionSheet& sheet, long buttonIndex) {
  const std::string title = sheet.buttonTitleAtIndex(buttonIndex);
  if (title == kCameraTitle) {
    judgeCamera();
  } else if (title == albumTitle()) {
    startCamera(UIImagePickerControllerSourceType::PhotoLibrary);
  }
}

void ZUAvatarChangingViewController::judgeCamera() {
  const auto status = AVCaptureDeviceAuthorizationStatusForVideo();
  // Only these two states stop here. A permission not asked for yet goes on to the picker.
  if (status == AVAuthorizationStatus::Restricted || status == AVAuthorizationStatus::Denied) {
    auto alert = tavi::makeUI<UIAlertView>(std::nullopt, std::string("本App没有权限访问相机"), nullptr,
                                           std::string("确定"), std::vector<std::string>{});
    alert->show();
    return;
  }
  if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera)) {
    tavi::logMessage(tavi::LogLevel::Info, "account", "没有检测到摄像头");
    UIImagePickerController::alertCameraUnavailable();
    return;
  }
  startCamera(UIImagePickerControllerSourceType::Camera);
}

void ZUAvatarChangingViewController::startCamera(UIImagePickerControllerSourceType sourceType) {
  picker = tavi::makeUI<UIImagePickerController>();
  picker->setDelegate(sharedAs<ZUAvatarChangingViewController>());
  // The finish handler reads only the edited image, so without editing a pick would end with
  // nothing uploaded.
  picker->setAllowsEditing(true);
  picker->setSourceType(sourceType);
  presentViewController(picker, true);
}

void ZUAvatarChangingViewController::imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&,
                                                                                        const UIImagePickerMediaInfo& info) {
  dismissViewControllerAnimated(true);
  if (!info.editedImage) return;
  showWaiting("上传中...");
  std::weak_ptr<ZUAvatarChangingViewController> weak = sharedAs<ZUAvatarChangingViewController>();
  // The capture list runs on the main thread: pictureData is called there, and only the function
  // it returns runs on the queue. The user id is taken now so that a sign-out during encoding can
  // be noticed.
  tavi::pictureQueue().async([weak, encode = pictureData(*info.editedImage), sender = ZUProfileManager::manager().userId()] {
    // Calling an empty std::function would throw, hence the test.
    std::string bytes = encode ? encode() : std::string();
    // Without mutable the captured bytes would be const, and the std::move below would copy the
    // whole picture.
    tavi::dispatchMain([weak, sender, bytes = std::move(bytes)]() mutable {
      // Signed out while the photo was made ready: it goes out with nobody's token.
      if (sender != ZUProfileManager::manager().userId()) {
        if (auto self = weak.lock()) self->hideWaiting();
        return;
      }
      upload(weak, std::move(bytes), sender);
    });
  });
}

void ZUAvatarChangingViewController::upload(const std::weak_ptr<ZUAvatarChangingViewController>& weak, std::string bytes,
                                            const std::optional<std::string>& sender) {
  ZUHttpsRequestManager::manager().requestUploadFile(
      std::move(bytes), "img", "user_headImage",
      [weak, sender](const ZUResult& result, const std::optional<ZUError>& error) {
        if (auto self = weak.lock()) {
          if (error && error->told) {
            self->hideWaiting();  // the request layer's toast says why; an alert would cover it
            return;
          }
          // A null result is passed on as such; uploadAnswered then shows the error's text instead
          // of the server's.
          self->uploadAnswered(result.get(), error ? error->localizedDescription : std::string());
          return;
        }
        // Left while the upload was slow: the picture the person chose still becomes their avatar,
        // unless they signed out since (the update would go out with the next user's token).
        if (sender != ZUProfileManager::manager().userId()) return;
        // The weak pointer has already expired here, so the update's answer takes the branch of
        // sendUpdate that writes to the profile alone. A refused upload ends silently.
        if (auto picture = uploadedPicture(result.get())) sendUpdate(weak, "avastar", picture->ossId, picture->address);
      });
}

void ZUAvatarChangingViewController::imagePickerControllerDidCancel(UIImagePickerController&) {
  dismissViewControllerAnimated(true);
}

std::optional<ZUAvatarChangingViewController::UploadedPicture> ZUAvatarChangingViewController::uploadedPicture(
    const nlohmann::ordered_json* answer) {
  if (!answer) return std::nullopt;
  const auto& data = tavi::dictValue(*answer, "data");
  // The presence of error_no is tested separately, so data lacking the field does not count as a
  // success. With error_no 0, oss_prefix "p/" and oss_id "42", the picture has the id "42" and the
  // address "p/42/".
  if (!data.is_object() || ZUErrorNo(data) != 0 || !tavi::jsonFind(data, "error_no")) return std::nullopt;
  const std::string ossId = tavi::stringValue(data, "oss_id");
  return UploadedPicture{ossId, zu_account::storedPictureAddress(tavi::stringValue(data, "oss_prefix"), ossId)};
}

void ZUAvatarChangingViewController::uploadAnswered(const nlohmann::ordered_json* answer, const std::string& errorText) {
  if (auto picture = uploadedPicture(answer)) {
    // The overlay stays up on this path, because the update's answer hides it.
    requestUpdateUserInfo("avastar", picture->ossId, picture->address);
    return;
  }
  hideWaiting();
  const std::string text = answer ? tavi::stringValue(*answer, "error_info") : errorText;
  auto alert = tavi::makeUI<UIAlertView>(std::string("提示"), text, nullptr, std::string("确定"),
                                         std::vector<std::string>{});
  alert->show();
}

void ZUAvatarChangingViewController::requestUpdateUserInfo(const std::string& field, const std::string& value,
                                                           const std::string& pictureUrl) {
  sendUpdate(sharedAs<ZUAvatarChangingViewController>(), field, value, pictureUrl);
}

void ZUAvatarChangingViewController::sendUpdate(const std::weak_ptr<ZUAvatarChangingViewController>& weak,
                                                const std::string& field, const std::string& value,
                                                const std::string& pictureUrl) {
  auto& profile = ZUProfileManager::manager();
  // The token and the sender are both read at this moment, so they belong to the same user.
  ZUHttpsRequestManager::manager().requestUpdateUserDataWithToken(
      profile.accessToken().value_or(""), field, value,
      [weak, field, value, pictureUrl, sender = profile.userId()](const ZUResult& result,
                                                                  const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) {
          // The lambda refers to this handler's captures, so it must run before the call returns.
          zu_account::keepProfileUpdateWithoutScreen(result, sender, [&] {
            if (field == "avastar") {
              ZUProfileManager::manager().setUserAvatar(pictureUrl);
              refreshUserInfoCache();
            } else if (field == "sex") {
              ZUProfileManager::manager().setSex(value);
            }
          });
          return;
        }
        self->hideWaiting();
        if (!result) {
          if (ZUFailureUntold(error)) {
            self->avatarUpdateFailed(zu_account::refusalText(error, zu_account::kProfileNotChangedText));
          }
          return;
        }
        // The update's error number sits at the top level of the answer, while the upload's sits
        // inside "data".
        if (ZUErrorNo(*result) != 0) {
          self->avatarUpdateFailed(tavi::stringValue(*result, "error_info"));
          return;
        }
        // The profile is written first so that avatarUpdated can already read the new address. The
        // chat kit is not refreshed here, unlike in the branch without a screen; that is left to
        // avatarUpdated.
        if (field == "avastar") {
          ZUProfileManager::manager().setUserAvatar(pictureUrl);
          self->avatarUpdated();
        } else {
          self->fieldUpdated(field, value);
        }
      });
}

// Reads everything from the profile, so it has to be called after setUserAvatar, or the kit gets
// the old picture.
void ZUAvatarChangingViewController::refreshUserInfoCache() {
  auto& profile = ZUProfileManager::manager();
  // The hand-over asks for the address ready for use; the chat record itself is the kit's.
  auto info = std::make_shared<ZCUserInfo>(profile.userId(), profile.nickName(),
                                           zu_account::pictureAddressForUse(profile.userAvatar().value_or("")));
  auto& kit = ZCIM::shareZCIM();
  kit.refreshUserInfoCache(info, info->userId.value_or(""));
  kit.setCurrentUserInfo(info);
}

void ZUAvatarChangingViewController::showWaiting(const std::string& text) {
  // Replaces the pointer without hiding an earlier overlay; hideWaiting reaches only the latest
  // one.
  hub = ZUHintTool::tool().showTextHUDWithIndicator(text, zu_avatar_change::kWaitDelay, view());
}

void ZUAvatarChangingViewController::hideWaiting() {
  if (hub) hub->hideAnimated(true);
}
