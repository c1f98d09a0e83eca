// Choosing the own page's background: a default picture through the preview, an uploaded picture,
// the saved setting, the announcement without the token, and where the token is added at load.
#include <gtest/gtest.h>

#include <any>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "chat/screens/chat_routes.h"
#include "friends/dynamics/zu_my_trade_dynamic_change_background_view_controller.h"
#include "friends/dynamics/zu_my_trade_dynamic_views.h"
#include "friends/friends_routes.h"
#include "friends/friends_test_support.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/files.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue_testing.h"
#include "platform/services/image_picker_testing.h"
#include "platform/ui/alert.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/window.h"

namespace {

using friends_testing::Json;

// Stands in for the picture preview and keeps what the background screen hands it. The factory
// creates the instance by class name, so the record is static: the tests can read it without a
// pointer to the object.
class PreviewDouble : public ZUBaseViewController, public ZUImagePreviewScreen {
 public:
  void setImageUrlArray(std::vector<std::string> urls) override { shown().urls = std::move(urls); }
  void setPageIndex(long long index) override { shown().index = index; }
  void setChoseBlock(std::function<void(const std::string&)> block) override { shown().choose = std::move(block); }
  // The index starts at -1, so a preview that was never given one is not mistaken for a preview
  // opened on picture 0.
  struct Shown {
    std::vector<std::string> urls;
    long long index = -1;
    std::function<void(const std::string&)> choose;
  };
  // One record serves the whole process. A test reads it after tapping a button, when the setters
  // have replaced whatever was there before.
  static Shown& shown() {
    static Shown value;
    return value;
  }
};

// Each test starts with the background screen pushed over a plain root. A closed screen then shows
// as `root` on top, and a screen that stayed shows as `screen`.
class ChangeBackgroundTest : public ::testing::Test, public friends_testing::FriendsFixture {
 protected:
  ChangeBackgroundTest() {
    // The registry is shared by the process while this constructor runs for each test, so the
    // class is registered only when the name is still free.
    if (!tavi::ClassRegistry::shared().containsClass(kZUImagePreviewClass)) {
      tavi::registerClass<PreviewDouble>(kZUImagePreviewClass, "ZUBaseViewController");
    }
    // The posted object has to hold a std::string exactly, as any_cast throws on any other type, a
    // string literal included. Every announcement is kept in order, so the tests can check the
    // count as well as the address.
    announced = tavi::NotificationCenter::defaultCenter().addObserverForName(
        kZUUpdateBackgroundNotification, nullptr,
        [this](const tavi::Notification& n) { addresses.push_back(std::any_cast<std::string>(n.object())); });
    // Saving the setting succeeds by default; a test that wants a refusal scripts one over this
    // answer.
    peer_.setFixture("user", "func_user_setting_update", Json{{"error_no", 0}, {"error_info", ""}});
    root = tavi::makeUI<UIViewController>();
    navigation = tavi::makeUI<UINavigationController>(root);
    window()->setRootViewController(navigation);
    // The cast leaves null when the factory gives nothing or another class, which is why tests
    // assert `screen` first.
    screen = std::dynamic_pointer_cast<ZUMyTradeDynamicChangeBackgroundViewController>(
        ZUViewControllerFactory::viewControllerWithClass(kZUMyTradeDynamicChangeBackgroundClass));
    navigation->pushViewController(screen, false);
    screen->view()->layoutIfNeeded();
  }
  // The observer captures `this`, so it has to be gone before the fixture is, or a later
  // announcement would write into a destroyed vector.
  ~ChangeBackgroundTest() override { tavi::NotificationCenter::defaultCenter().removeObserver(announced); }

  tavi::NotificationCenter::Token announced;
  std::vector<std::string> addresses;
  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<ZUMyTradeDynamicChangeBackgroundViewController> screen;
};

TEST_F(ChangeBackgroundTest, TheSixChoicesShowTheirPictures) {
  ASSERT_TRUE(screen);
  for (long i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // Tags run parallel to the arrays: tag 100 + i carries entry i of defaultImageNameArray, so
    // tag 103 must show the fourth name.
    auto button = screen->defaultBgBoxView->viewWithTag(100 + i);
    ASSERT_TRUE(button);
    std::vector<std::shared_ptr<UIImageView>> pictures;
    // Image views without a picture are passed over, so the count of one below means exactly one
    // visible cover on the button.
    for (const auto& view : tavi::findViews<UIImageView>(button)) {
      if (view->image()) pictures.push_back(view);
    }
    ASSERT_EQ(pictures.size(), 1u);
    auto picture = pictures[0]->image();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->name(), screen->defaultImageNameArray[static_cast<size_t>(i)]);
    EXPECT_FALSE(picture->isPlaceholder()) << "the cover is in the resources";
    // The picture's frame is in the button's own coordinates, hence the comparison with the
    // button's bounds and not its frame.
    EXPECT_EQ(pictures[0]->frame(), button->bounds()) << "filling its button";
    EXPECT_FALSE(pictures[0]->isUserInteractionEnabled()) << "the button takes the tap";
  }
  renderToPng(*navigation->view(), "dynamics_background_choices_375");
}

TEST_F(ChangeBackgroundTest, ADefaultPictureIsSavedByItsAddressAndAnnounced) {
  ASSERT_TRUE(screen);
  // Tag 102 less the base of 100 gives index 2, which has to come out again as the preview's page
  // and as the saved address.
  auto third = std::dynamic_pointer_cast<UIButton>(screen->defaultBgBoxView->viewWithTag(102));
  ASSERT_TRUE(third);
  tavi::tapButton(third);
  tavi::advanceClock(1.0);
  auto& shown = PreviewDouble::shown();
  ASSERT_EQ(shown.urls.size(), 6u);
  EXPECT_EQ(shown.index, 2) << "the third button opens the third picture";
  EXPECT_TRUE(shown.urls[2].ends_with("position_trends_chang_bg3.jpg"));
  renderToPng(*navigation->view(), "dynamics_background_375");
  ASSERT_TRUE(shown.choose);
  // The choice is made by calling the block the screen gave the preview. The double does not leave
  // by itself, so the pop that follows puts the screen back on top before its save is answered.
  shown.choose(shown.urls[2]);
  navigation->popViewControllerAnimated(false);  // the preview closes itself after choosing
  ASSERT_TRUE(waitForRequests("func_user_setting_update", 1));
  drain();
  const Json body = peer_.lastBody("user", "func_user_setting_update");
  EXPECT_EQ(body["setting_key"], "customsetting.background");
  EXPECT_EQ(body["setting_value"], shown.urls[2]);
  // For a default picture the saved value and the announced address are the same string, and it is
  // announced once.
  EXPECT_EQ(addresses, std::vector<std::string>{shown.urls[2]});
  tavi::advanceClock(1.0);
  EXPECT_EQ(navigation->topViewController(), root) << "closed once saved";
}

TEST_F(ChangeBackgroundTest, AnUploadedPictureIsSavedByItsOssIdAndAnnouncedWithoutTheToken) {
  // The source is 300 × 200, neither square nor 640 on a side, so the size checked below can only
  // come from the redrawing.
  screen->uploadImage(UIImage::imageWithBitmap(CGImage::imageWithColor(UIColor::redColor(), CGSizeMake(300, 200)).toBitmap()));
  ASSERT_TRUE(waitForRequests("func_file_upload", 1));
  ASSERT_TRUE(waitForRequests("func_user_setting_update", 1));
  drain();
  const Json body = peer_.lastBody("user", "func_user_setting_update");
  ASSERT_TRUE(body["setting_value"].is_string());
  const std::string ossId = body["setting_value"].get<std::string>();
  EXPECT_FALSE(ossId.empty());
  const auto file = peer_.uploadedFile(ossId);
  ASSERT_TRUE(file);
  // rfind with position 0 tests the beginning only. The hex escape ends before the P, which is no
  // hex digit, so the literal is the byte 0x89 followed by "PNG".
  ASSERT_EQ(file->content.rfind("\x89PNG", 0), 0u) << "sent as PNG";
  const auto picture = CGImage::imageWithData(file->content);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), 640);
  EXPECT_EQ(picture->pixelHeight(), 640);
  ASSERT_EQ(addresses.size(), 1u);
  // The setting holds the bare id while the announcement holds the full address: id "f1" is saved
  // as "f1" and announced as the base address plus "/user/func_file_download/f1".
  EXPECT_EQ(addresses[0], peer_.baseUrl() + "/user/func_file_download/" + ossId) << "no token in the announced address";
}

// Without a camera 拍照 says so and the screen stays; the picture a person taps in the album's
// picker is uploaded and becomes the background.
TEST_F(ChangeBackgroundTest, APictureTappedInTheAlbumsPickerBecomesTheBackground) {
  // The process id in the folder's name keeps test runs side by side out of each other's pictures.
  // The folder holds one picture, the one tapped at index 0 below.
  image_picker_testing::ScopedPickerFolder pictures(
      tavi::joinPath(tavi::temporaryDirectory(), "covers-" + std::to_string(::getpid())), {CGSizeMake(300, 200)});
  window()->layoutIfNeeded();
  // Access is granted and only the camera is absent, so the message expected here is the one about
  // a missing camera and not one about permission.
  CameraSettings::set(AVAuthorizationStatus::Authorized, false);
  ASSERT_TRUE(tavi::tapView(tavi::findViewWithText(screen->view(), "拍照")));
  const auto alerts = tavi::visibleAlerts();
  ASSERT_FALSE(alerts.empty()) << "拍照 says there is no camera";
  EXPECT_EQ(alerts.back()->alertMessage(), "没有检测到摄像头");
  EXPECT_TRUE(alerts.back()->chooseButton("确定"));
  // Time passes before the check, so a picker that was still on its way in would be found.
  tavi::advanceClock(1.0);
  EXPECT_FALSE(image_picker_testing::frontPicker(window()));
  EXPECT_EQ(navigation->topViewController(), screen) << "the screen stays";
  CameraSettings::resetForTesting();

  ASSERT_TRUE(tavi::tapView(tavi::findViewWithText(screen->view(), "从相册选择")));
  tavi::advanceClock(1.0);
  ASSERT_TRUE(image_picker_testing::frontPicker(window()));
  ASSERT_TRUE(image_picker_testing::tapPicture(window(), 0));
  ASSERT_TRUE(waitForRequests("func_user_setting_update", 1));
  drain();
  const Json body = peer_.lastBody("user", "func_user_setting_update");
  ASSERT_TRUE(body["setting_value"].is_string());
  const auto file = peer_.uploadedFile(body["setting_value"].get<std::string>());
  ASSERT_TRUE(file) << "the setting names the uploaded picture";
  const auto picture = CGImage::imageWithData(file->content);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), 640);
  EXPECT_EQ(addresses.size(), 1u);
  tavi::advanceClock(1.0);
  EXPECT_FALSE(image_picker_testing::frontPicker(window())) << "the picker is gone";
  EXPECT_EQ(navigation->topViewController(), root) << "closed once saved";
}

// A photo the server does not take (past what it keeps for the user, or cut off on the way), or a
// choice it does not save, tells the person why instead of leaving them on the screen with nothing:
// once, by the request layer's toast where the server refused, by the screen where nothing else said it.
TEST_F(ChangeBackgroundTest, AnUploadOrASettingRefusedSaysWhyOnceAndTheScreenStays) {
  // `function` is the request that is scripted to fail and also the one waited for; `said` is the
  // single text the person may see.
  struct Case {
    const char* name;
    const char* function;
    tavi::ApiScript script;
    const char* said;
    bool byScreen;  // else the request layer's toast
  };
  // A refusal with a text is shown by the request layer in the server's words. A dropped
  // connection or an empty text leaves the screen to say its own. In the last row the upload
  // itself succeeds and only the save fails.
  const Case cases[] = {
      {"past the user's bound", "func_file_upload", tavi::ApiScript::failure(1011, "您保存的文件已达上限"),
       "您保存的文件已达上限", false},
      {"cut off", "func_file_upload", tavi::ApiScript::of(tavi::ApiScript::Kind::Drop), "文件上传失败", true},
      {"refused without a reason", "func_file_upload", tavi::ApiScript::failure(1011, ""), "文件上传失败", true},
      {"the setting refused", "func_user_setting_update", tavi::ApiScript::failure(1008, "设置失败"), "设置失败", false},
  };
  // Reads the overlay the screen put into its own view, passing over finished and hidden ones. An
  // empty string means the screen said nothing, which is what the toast cases expect.
  const auto hudText = [&] {
    std::string text;
    for (const auto& sub : screen->view()->subviews()) {
      auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(sub);
      if (overlay && !overlay->isFinished() && !overlay->isHidden()) text = overlay->detailsText();
    }
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal of the case before is taken away first; otherwise the last case would never get
    // past its upload.
    peer_.clearScripts();
    peer_.script("user", c.function, c.script);
    // Requests add up over the cases, so the wait is for one more than now: with one upload
    // already counted, it waits for the second.
    const size_t asked = peer_.requestsFor("user", c.function).size();
    screen->uploadImage(UIImage::imageWithBitmap(CGImage::imageWithColor(UIColor::redColor(), CGSizeMake(300, 200)).toBitmap()));
    ASSERT_TRUE(waitForRequests(c.function, asked + 1));
    drain();
    tavi::advanceClock(0.3);
    EXPECT_EQ(messagesShown(), std::vector<std::string>{c.said}) << "one message, nothing over it";
    EXPECT_EQ(hudText(), c.byScreen ? c.said : "");
    renderToPng(*window(), std::string("cover_refused_") + (c.byScreen ? "by_screen" : c.function));
    // The list is not cleared between cases, so this also covers an announcement that came late
    // from an earlier one.
    EXPECT_TRUE(addresses.empty()) << "nothing announced";
    // The message gets time to end, so the next case finds only its own, and a delayed closing
    // would show in the line below.
    tavi::advanceClock(3.0);
    EXPECT_EQ(navigation->topViewController(), screen) << "the screen stays for another choice";
  }
}

// A phone's photo is redrawn and encoded off the main thread: the screen says 正在上传... while the
// window goes on, and uploads once the picture is ready.
TEST_F(ChangeBackgroundTest, ThePhotoIsMadeReadyOffTheMainThread) {
  // Holds the picture work back until release(), which makes the stage between choosing and
  // uploading last long enough to look at.
  picture_queue_testing::HeldPictureQueue busy;
  screen->uploadImage(UIImage::imageWithBitmap(CGImage::imageWithColor(UIColor::redColor(), CGSizeMake(300, 200)).toBitmap()));
  tavi::advanceClock(1.0);
  EXPECT_TRUE(peer_.requestsFor("user", "func_file_upload").empty()) << "the picture is still being made ready";
  std::string shown;
  for (const auto& sub : screen->view()->subviews()) {
    auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(sub);
    if (overlay && !overlay->isFinished() && !overlay->isHidden()) shown = overlay->detailsText();
  }
  EXPECT_EQ(shown, "正在上传...");
  busy.release();
  // The saved value is the uploaded picture's id, so a save request means the upload has been
  // answered already.
  ASSERT_TRUE(waitForRequests("func_user_setting_update", 1));
  drain();
  const auto file = peer_.uploadedFile(peer_.lastBody("user", "func_user_setting_update")["setting_value"].get<std::string>());
  ASSERT_TRUE(file);
  const auto picture = CGImage::imageWithData(file->content);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), 640);
  EXPECT_EQ(addresses.size(), 1u);
}

TEST_F(ChangeBackgroundTest, TheTokenIsAddedAtLoadOnlyOnTheOperatorsHost) {
  const std::string base = peer_.baseUrl();
  struct Case {
    std::string stored, loaded;
  };
  // Only a file download on the own host gets the token, as one more path part: ".../f1" becomes
  // ".../f1/at-test". The host's static picture, another host's address and the bare base address
  // come back unchanged.
  const Case cases[] = {
      {base + "/user/func_file_download/f1", base + "/user/func_file_download/f1/at-test"},
      {base + "/user/html/images/position_trends_chang_bg1.jpg", base + "/user/html/images/position_trends_chang_bg1.jpg"},
      {"https://cdn.example/bg/f1", "https://cdn.example/bg/f1"},
      {base, base},
  };
  for (const auto& c : cases) EXPECT_EQ(backgroundLoadingAddress(c.stored), c.loaded) << c.stored;
}

}  // namespace
