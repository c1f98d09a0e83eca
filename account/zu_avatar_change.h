// ZUAvatarChangingViewController: what the personal-information screen and the avatar screen share
// to replace the user's avatar. The user picks the source in an action sheet ("拍照" or the album
// title of the screen); the camera needs its permission ("本App没有权限访问相机" otherwise) and a
// camera (without one the person is told so and the screen stays). The picker's edited image becomes the screen's picture data
// off the main thread and is uploaded ("上传中..." from the pick on), and its stored address (oss_prefix + oss_id + "/", no token) is sent
// as "avastar" and kept in the profile once the server accepts it; then the chat kit's entry of the
// user is refreshed. Subclasses give the album title, the picture data and how success and failure
// of the update show. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/services/image_picker.h"
#include "platform/ui/action_sheet.h"

namespace tavi {
class ProgressOverlay;
}
class UIImage;
struct ImageBitmap;

class ZUAvatarChangingViewController : public ZUBaseViewController,
                                       public UIActionSheetDelegate,
                                       public UIImagePickerControllerDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  // The last picker shown; a new one for every change.
  std::shared_ptr<UIImagePickerController> picker;
  // The waiting overlay of the request running now.
  std::shared_ptr<tavi::ProgressOverlay> hub;

  void creatActionSheet(const std::string& first, const std::string& second);
  void judgeCamera();
  void startCamera(UIImagePickerControllerSourceType sourceType);
  // Sends the one field to the profile update; `pictureUrl` only for "avastar".
  virtual void requestUpdateUserInfo(const std::string& field, const std::string& value, const std::string& pictureUrl);
  // The chat kit's entry and current user made from the profile's id, nickname and avatar.
  static void refreshUserInfoCache();

  void clickedButtonAtIndex(UIActionSheet& sheet, long buttonIndex) override;
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                          const UIImagePickerMediaInfo& info) override;
  void imagePickerControllerDidCancel(UIImagePickerController& picker) override;

 protected:
  virtual std::string albumTitle() const = 0;
  // How the edited image becomes the bytes uploaded. The work runs on the picture queue, off the main
  // thread (a photo's PNG takes a large part of a second), so it holds the picture's pixels or bytes
  // and nothing of the screen.
  virtual std::function<std::string()> pictureData(const UIImage& edited) const = 0;
  // The update's answer: accepted (the profile already holds the new avatar), or refused with the
  // text to show.
  virtual void avatarUpdated() = 0;
  virtual void avatarUpdateFailed(const std::string& text) = 0;
  // Other fields of the update (the personal-information screen's sex).
  virtual void fieldUpdated(const std::string& field, const std::string& value) { (void)field, (void)value; }
  void showWaiting(const std::string& text);
  void hideWaiting();

 private:
  struct UploadedPicture {
    std::string ossId;
    std::string address;  // stored, without a token
  };
  // The picture an upload's answer says it took; nullopt for a refusal or no answer.
  static std::optional<UploadedPicture> uploadedPicture(const nlohmann::ordered_json* answer);
  void uploadAnswered(const nlohmann::ordered_json* answer, const std::string& errorText);
  // Uploads the picture's bytes for the user signed in as `sender`; the answer goes to the screen
  // while it lives.
  static void upload(const std::weak_ptr<ZUAvatarChangingViewController>& weak, std::string bytes,
                     const std::optional<std::string>& sender);
  // The update of one field; its answer goes to the screen while it lives, to the profile alone once
  // it is gone.
  static void sendUpdate(const std::weak_ptr<ZUAvatarChangingViewController>& weak, const std::string& field,
                         const std::string& value, const std::string& pictureUrl);
};

namespace zu_account {
// The pixels drawn into `width` × `height` points at scale 1, as PNG bytes; "" without pixels. Any
// thread.
std::string imageWithImageScaledToSize(const std::shared_ptr<const ImageBitmap>& pixels, double width, double height);
}  // namespace zu_account
