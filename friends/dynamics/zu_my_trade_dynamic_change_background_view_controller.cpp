/*
 * Lets a person change the cover picture of their trade dynamics page, from one of six default
 * pictures, the photo album or the camera. A default goes through a preview screen, and its
 * address is saved as the setting straight away. A photo is first scaled and encoded on the
 * picture queue, then uploaded, and the id the server returns is saved. Both ways end in
 * saveCover, which posts the new picture's address as a notification and closes the screen. Each
 * step may outlast the page or the signed-in user, so callbacks hold the page weakly and several
 * compare the user id taken when the step began.
 */
#include "friends/dynamics/zu_my_trade_dynamic_change_background_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "chat/screens/chat_routes.h"
#include "friends/dynamics/zu_my_trade_dynamic_views.h"
#include "friends/friends_routes.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr char kUploadFailed[] = "文件上传失败";

// What a refusal tells the person: the server's own reason, else `fallback` (a connection that broke
// has only a technical text).
std::string refusalText(const std::optional<ZUError>& error, const ZUResult& result, const std::string& fallback) {
  // Only an error from the server's own domain carries a text meant for the person. Otherwise the
  // reply's error_info is tried, and an empty one counts as none.
  if (error && error->domain == kZUServerErrorDomain && !error->localizedDescription.empty()) {
    return error->localizedDescription;
  }
  if (result) {
    const std::string said = tavi::stringValue(*result, "error_info");
    if (!said.empty()) return said;
  }
  return fallback;
}

}  // namespace

// Registers the code that builds the page's views. It has to run before the page is loaded by its
// class name. The builder runs with the page as owner and connects the buttons to its actions.
void registerChangeBackgroundNib() {
  tavi::InterfaceBuilder::registerNib(kZUMyTradeDynamicChangeBackgroundClass, [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat width = screen.size.width;
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    auto box = std::make_shared<UIView>(CGRectMake(0, 74, width, 230));
    box->setBackgroundColor(UIColor::whiteColor());
    // Three columns with four margins of 10: at a width of 370 each button is 110 wide.
    const CGFloat side = (width - 40) / 3;
    std::vector<std::shared_ptr<UIButton>> buttons;
    for (int i = 0; i < 6; ++i) {
      // i % 3 is the column and i / 3 the row, so button 4 is the middle one of the second row, at
      // y = 120. Two rows of 100 with three margins of 10 fill the box's 230.
      auto button = tavi::makeUI<UIButton>(CGRectMake(10 + (side + 10) * (i % 3), 10 + 110 * (i / 3), side, 100));
      // The tag carries the picture's index. initViews and actionChoseDefaultImage both subtract
      // or add the same 100, so all three must change together.
      button->setTag(100 + i);
      button->setBackgroundColor(UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 0.2 + 0.1 * i));
      box->addSubview(button);
      buttons.push_back(button);
    }
    auto album = tavi::makeUI<UIButton>(CGRectMake(0, 314, width, 50));
    album->setTitle("从相册选择", UIControlStateNormal);
    album->setBackgroundColor(UIColor::whiteColor());
    album->setTitleColor(UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1), UIControlStateNormal);
    // Starts at 365, one point below the album button's end at 364, so the root's grey shows as a
    // dividing line.
    auto camera = tavi::makeUI<UIButton>(CGRectMake(0, 365, width, 50));
    camera->setTitle("拍照", UIControlStateNormal);
    camera->setBackgroundColor(UIColor::whiteColor());
    camera->setTitleColor(UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1), UIControlStateNormal);
    root->addSubview(box);
    root->addSubview(album);
    root->addSubview(camera);
    // With an owner of another class the views are still built and returned, but nothing is
    // connected.
    if (auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicChangeBackgroundViewController>(owner)) {
      page->defaultBgBoxView = box;
      for (const auto& button : buttons) {
        button->addTarget(page, &ZUMyTradeDynamicChangeBackgroundViewController::actionChoseDefaultImage, UIControlEventTouchUpInside);
      }
      album->addTarget(page, &ZUMyTradeDynamicChangeBackgroundViewController::actionChoseFromAlbum, UIControlEventTouchUpInside);
      camera->addTarget(page, &ZUMyTradeDynamicChangeBackgroundViewController::actionTakeFromCamera, UIControlEventTouchUpInside);
      page->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// Fills the two lists in step: entry i of both belongs to the button tagged 100 + i. It has to run
// before initViews, which loops over the names and would add no pictures to the buttons otherwise.
void ZUMyTradeDynamicChangeBackgroundViewController::initDatas() {
  const std::string base = ZUHttpsRequestManager::hostBaseUrl().value_or("");
  // Cleared first, so a second call does not append another six.
  defaultImageUrlArray.clear();
  defaultImageNameArray.clear();
  for (int i = 1; i <= 6; ++i) {
    defaultImageUrlArray.push_back(base + "/user/html/images/position_trends_chang_bg" + std::to_string(i) + ".jpg");
    // The name ends in two digits: i = 1 gives "Group 11" and i = 6 gives "Group 16".
    defaultImageNameArray.push_back("Group 1" + std::to_string(i));
  }
}

void ZUMyTradeDynamicChangeBackgroundViewController::initViews() {
  ZUBaseViewController::initViews();
  setTitle("更换封面");
  // Each default choice shows its picture as the head will: filling the button, cropped to it.
  for (size_t i = 0; defaultBgBoxView && i < defaultImageNameArray.size(); ++i) {
    auto button = defaultBgBoxView->viewWithTag(100 + static_cast<long>(i));
    if (!button) continue;
    auto picture = std::make_shared<UIImageView>(button->bounds());
    picture->setImage(UIImage::imageNamed(defaultImageNameArray[i]));
    picture->setContentMode(UIViewContentMode::ScaleAspectFill);
    // Aspect fill lets a picture reach past its frame; clipping keeps it off the neighbouring
    // buttons.
    picture->setClipsToBounds(true);
    // The picture covers the button, so it must not take the touches meant for it.
    picture->setUserInteractionEnabled(false);
    button->addSubview(picture);
  }
}

void ZUMyTradeDynamicChangeBackgroundViewController::actionChoseDefaultImage(UIButton* sender) {
  if (!sender) return;
  const long index = sender->tag() - 100;
  // A tag outside the list is ignored; the index is also the preview's starting page.
  if (index < 0 || index >= static_cast<long>(defaultImageUrlArray.size())) return;
  std::weak_ptr<ZUMyTradeDynamicChangeBackgroundViewController> weak =
      sharedAs<ZUMyTradeDynamicChangeBackgroundViewController>();
  auto preview = ZUScreenWithClass<ZUImagePreviewScreen>(kZUImagePreviewClass, [&](ZUImagePreviewScreen& s) {
    s.setImageUrlArray(defaultImageUrlArray);
    s.setPageIndex(index);
    // Runs later, from the preview screen, when this page may be gone. The address is stored
    // before the request because requestUpdateUserSetting reads it as the value to announce. For a
    // default picture the saved and the announced value are the same.
    s.setChoseBlock([weak](const std::string& url) {
      auto page = weak.lock();
      if (!page) return;
      page->imageUrlToBeUpload = url;
      page->requestUpdateUserSetting(url);
    });
  });
  if (auto navigation = navigationController(); navigation && preview) navigation->pushViewController(preview, true);
}

void ZUMyTradeDynamicChangeBackgroundViewController::actionChoseFromAlbum() {
  // Without a photo library the tap does nothing, whereas a missing camera is reported by an
  // alert.
  if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::PhotoLibrary)) return;
  auto picker = tavi::makeUI<UIImagePickerController>();
  picker->setSourceType(UIImagePickerControllerSourceType::PhotoLibrary);
  picker->setAllowsEditing(true);
  picker->setDelegate(sharedAs<ZUMyTradeDynamicChangeBackgroundViewController>());
  presentViewController(picker, true);
}

void ZUMyTradeDynamicChangeBackgroundViewController::actionTakeFromCamera() {
  if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera)) {
    UIImagePickerController::alertCameraUnavailable();
    return;
  }
  auto picker = tavi::makeUI<UIImagePickerController>();
  picker->setSourceType(UIImagePickerControllerSourceType::Camera);
  // Editing lets the person crop the shot, and the result arrives as editedImage.
  picker->setAllowsEditing(true);
  picker->setDelegate(sharedAs<ZUMyTradeDynamicChangeBackgroundViewController>());
  presentViewController(picker, true);
}

void ZUMyTradeDynamicChangeBackgroundViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    UIImagePickerController& picker, const UIImagePickerMediaInfo& info) {
  // Anything but a still image closes the picker and leaves the cover as it is.
  if (info.mediaType != "public.image") {
    picker.dismissViewControllerAnimated(true);
    return;
  }
  // The edited picture wins over the original. It is kept in a member so that the completion below
  // can reach it through the page.
  choseImage = info.editedImage ? info.editedImage : info.originalImage;
  std::weak_ptr<ZUMyTradeDynamicChangeBackgroundViewController> weak =
      sharedAs<ZUMyTradeDynamicChangeBackgroundViewController>();
  // The upload starts once the picker is gone, since its progress message is shown in this page's
  // view.
  picker.dismissViewControllerAnimated(true, [weak] {
    if (auto page = weak.lock()) page->uploadImage(page->choseImage);
  });
}

void ZUMyTradeDynamicChangeBackgroundViewController::imagePickerControllerDidCancel(UIImagePickerController& picker) {
  picker.dismissViewControllerAnimated(true);
}

// Encodes the photo away from the main thread, then returns to it for the upload. The bitmap is
// captured itself, so the work does not depend on the page staying open.
void ZUMyTradeDynamicChangeBackgroundViewController::uploadImage(const std::shared_ptr<UIImage>& image) {
  auto bitmap = image ? image->bitmap() : nullptr;
  if (!bitmap) return;
  ZUHintTool::tool().showTextHUDWithIndicator("正在上传...", 30, view());
  std::weak_ptr<ZUMyTradeDynamicChangeBackgroundViewController> weak =
      sharedAs<ZUMyTradeDynamicChangeBackgroundViewController>();
  // Redrawing and encoding a photo takes a large part of a second: done on the picture queue.
  tavi::pictureQueue().async([weak, bitmap, sender = ZUProfileManager::manager().userId()] {
    auto png = CGImage::fromBitmap(*bitmap, 1).scaledToSize(CGSizeMake(640, 640)).pngData();
    tavi::dispatchMain([weak, sender, png = std::move(png)]() mutable {
      auto page = weak.lock();
      // Stops when encoding gave nothing or when another user has signed in meanwhile, as the
      // photo belongs to the one who chose it. The progress message has to be hidden here, because
      // upload, which normally hides it, is not reached.
      if (!png || sender != ZUProfileManager::manager().userId()) {
        if (page) ZUHintTool::tool().hideHUDInView(page->view());
        return;
      }
      // Called even when the page is gone: upload needs only the weak pointer, so leaving the
      // screen does not cancel a chosen photo.
      upload(weak, std::move(*png));
    });
  });
}

void ZUMyTradeDynamicChangeBackgroundViewController::upload(
    const std::weak_ptr<ZUMyTradeDynamicChangeBackgroundViewController>& weak, std::string png) {
  ZUHttpsRequestManager::manager().requestUploadFile(
      std::move(png), "img", "bg",
      [weak, sender = ZUProfileManager::manager().userId()](const ZUResult& result, const std::optional<ZUError>& error) {
        auto page = weak.lock();
        // Hidden before the outcome is looked at, so success and failure both clear the progress
        // message.
        if (page) ZUHintTool::tool().hideHUDInView(page->view());
        std::string ossId, prefix;
        // An error, a reply without a data object and a missing oss_id all leave ossId empty,
        // which is the one sign of failure tested below.
        if (!error && result) {
          auto data = result->find("data");
          if (data != result->end() && data->is_object()) {
            ossId = tavi::stringValue(*data, "oss_id");
            prefix = tavi::stringValue(*data, "oss_prefix");
          }
        }
        if (ossId.empty()) {
          // The photo was not taken (past what the server keeps, or the connection broke): the person
          // is told, once (the request layer's toast, when it told), and stays to choose again.
          if (page && !(error && error->told)) {
            ZUHintTool::tool().showTextHUD(refusalText(error, result, kUploadFailed), 1.5f, page->view());
          }
          return;
        }
        // Announced without the token: the head adds the token of the moment when it loads the picture.
        const std::string shown = prefix + ossId;
        if (page) {
          // Two values part ways here: the setting stores the bare id, while the page announces
          // prefix and id together. The announced one must be set before the request reads it.
          page->imageUrlToBeUpload = shown;
          page->requestUpdateUserSetting(ossId);
        } else if (sender == ZUProfileManager::manager().userId()) {
          // Left while the upload was slow: the photo the person chose still becomes their cover, unless
          // they signed out since (the setting would go out with the next user's token).
          saveCover(weak, ossId, shown);
        }
      });
}

// Announces whatever imageUrlToBeUpload holds at this moment, so callers set it first.
void ZUMyTradeDynamicChangeBackgroundViewController::requestUpdateUserSetting(const std::string& value) {
  saveCover(sharedAs<ZUMyTradeDynamicChangeBackgroundViewController>(), value, imageUrlToBeUpload);
}

// Saves value as the cover setting and announces shown once the server accepts it. It works
// without a live page, in which case only the messages and the return to the previous screen are
// left out.
void ZUMyTradeDynamicChangeBackgroundViewController::saveCover(
    const std::weak_ptr<ZUMyTradeDynamicChangeBackgroundViewController>& weak, const std::string& value,
    const std::string& shown) {
  ZUHttpsRequestManager::manager().requestUpdateUserSettingWithKey(
      Json("customsetting.background"), Json(value),
      [weak, shown, sender = ZUProfileManager::manager().userId()](const ZUResult& result, const std::optional<ZUError>& error) {
        // A reply that arrives after a change of user is dropped whole, so one person's cover is
        // not announced to the next.
        if (sender != ZUProfileManager::manager().userId()) return;
        if (error) {
          // Not saved: the screen stays, saying why when the server said and the request layer's toast
          // has not.
          auto page = weak.lock();
          // With an empty fallback, a failure that brings no reason from the server shows nothing
          // here. A page that is gone also gives an empty text, which keeps the line below from
          // using a null page.
          const std::string text = page && !error->told ? refusalText(error, result, "") : std::string();
          if (!text.empty()) ZUHintTool::tool().showTextHUD(text, 1.5f, page->view());
          return;
        }
        // Announced also when this screen was left meanwhile: the page the person went back to shows it.
        tavi::NotificationCenter::defaultCenter().post(kZUUpdateBackgroundNotification, nullptr, shown);
        auto page = weak.lock();
        if (!page) return;
        ZUHintTool::tool().showTextHUD("更新成功", 2.0f, page->view());
        // Only a page that still sits in a navigation controller is popped.
        if (auto navigation = page->navigationController()) navigation->popViewControllerAnimated(true);
      });
}
