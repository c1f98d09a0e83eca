// ZUMyTradeDynamicChangeBackgroundViewController: choosing the background of the own dynamics page:
// one of six default pictures (through the picture preview), a picture from the album or a new
// photo (uploaded first as a 640 × 640 PNG). The choice is saved as "customsetting.background" (a
// default picture's address, an upload's oss_id), announced with "UpdateBackground" and the screen
// closes. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/services/image_picker.h"
#include "platform/ui/button.h"

class UIImage;

class ZUMyTradeDynamicChangeBackgroundViewController : public ZUBaseViewController, public UIImagePickerControllerDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::shared_ptr<UIView> defaultBgBoxView;
  std::vector<std::string> defaultImageUrlArray;
  std::vector<std::string> defaultImageNameArray;
  // The full address of the chosen picture, posted with the notification.
  std::string imageUrlToBeUpload;
  std::shared_ptr<UIImage> choseImage;

  void initDatas() override;
  void initViews() override;
  // A default-picture button (tags 100 to 105): the preview opens on that picture.
  void actionChoseDefaultImage(UIButton* sender);
  void actionChoseFromAlbum();
  // Without a camera the person is told so and the screen stays.
  void actionTakeFromCamera();
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                          const UIImagePickerMediaInfo& info) override;
  void imagePickerControllerDidCancel(UIImagePickerController& picker) override;
  // Uploads the picture as a 640 × 640 PNG (made on the picture queue, off the main thread), then
  // saves the setting with its oss_id.
  void uploadImage(const std::shared_ptr<UIImage>& image);
  void requestUpdateUserSetting(const std::string& value);

 private:
  // Uploads the cover's PNG; the answer goes to the screen while it lives.
  static void upload(const std::weak_ptr<ZUMyTradeDynamicChangeBackgroundViewController>& weak, std::string png);
  // Saves `value` as the cover and announces `shown`; the screen, while it lives, says so and closes.
  static void saveCover(const std::weak_ptr<ZUMyTradeDynamicChangeBackgroundViewController>& weak,
                        const std::string& value, const std::string& shown);
};

void registerChangeBackgroundNib();
