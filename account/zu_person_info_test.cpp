// The personal-information screen and its three editors against the API peer, with the picker
// reading pictures from a folder and the chat kit stand-in receiving the user's entry.
#include "account/account_test_support.h"
#include "account/profile/zu_profile_manager.h"
#include "account/zu_person_info_setting_view_controller.h"
#include "account/zu_phone_number_screens.h"
#include "account/zu_profile_editors.h"
#include "account/zu_qr_code_info_view_controller.h"
#include "account/zu_qr_code_view.h"
#include "friends/friends_routes.h"
#include "platform/foundation/class_registry.h"
#include "platform/graphics/picture_queue_testing.h"
#include "chat/kit/zcim.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image.h"
#include "platform/services/image_picker.h"
#include "platform/services/image_picker_testing.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/text_input.h"

#include <unistd.h>

namespace {

using account_testing::AccountFixture;
using account_testing::Json;

// Keeps the blocks its opener gives it.
class RegionPickerStandIn : public ZUBaseViewController, public ZURegionChoosing {
 public:
  void setChoiceOnlyCountryBlock(std::function<void(const std::string&)> block) override { onlyCountry = std::move(block); }
  void setChoiseLocationInfoBlock(std::function<void(const Json&)> block) override { located = std::move(block); }
  // Both are empty until the opener sets them. They are public so that a test can call them as the
  // picker would after a choice.
  std::function<void(const std::string&)> onlyCountry;
  std::function<void(const Json&)> located;
};

// Starts each test signed in with a known nickname and phone, one picture in the picker's folder
// and a working camera. The picker, camera and chat kit settings are shared by the whole process,
// so the destructor puts them back for the next test.
class PersonInfoTest : public ::testing::Test, public AccountFixture {
 protected:
  PersonInfoTest() {
    // Clears the chat kit's user first, so that a later check of currentUserInfo can only be met
    // by what the test itself did.
    ZCIM::shareZCIM().resetForTesting();
    signInDemoUser();
    auto& profile = ZUProfileManager::manager();
    profile.setNickName("塔维演示");
    profile.setMobile_no("13800138000");
    // The process id keeps test programs running side by side out of each other's folder. The
    // removal that follows clears what an earlier process with the same id may have left.
    folder_ = tavi::joinPath(tavi::temporaryDirectory(), "avatars-" + std::to_string(::getpid()));
    EXPECT_TRUE(tavi::removeItem(folder_));
    EXPECT_TRUE(tavi::makeDirectories(folder_));
    // Deliberately not square: the square edit of 120 by 80 is 80 by 80, so the upload's size
    // tells whether the edited picture or the original was sent.
    EXPECT_TRUE(CGImage::imageWithColor(UIColor(0.2, 0.5, 0.8, 1), CGSizeMake(120, 80)).writePNG(folder_ + "/photo.png"));
    PickerSettings::setFolder(folder_);
    // The first argument is the permission, the second whether the device has a camera. The camera
    // test varies them separately.
    CameraSettings::set(AVAuthorizationStatus::Authorized, true);
  }
  ~PersonInfoTest() override {
    PickerSettings::resetForTesting();
    CameraSettings::resetForTesting();
    EXPECT_TRUE(tavi::removeItem(folder_));
    ZCIM::shareZCIM().resetForTesting();
  }

  std::shared_ptr<ZUPersonInfoSettingViewController> openInfo() {
    return push(tavi::makeUI<ZUPersonInfoSettingViewController>());
  }
  // Asks the table for the cell on display. Fetch it again after a reload, since the row may then
  // be shown by another cell.
  static std::shared_ptr<ZUPersonInfoSettingTableViewCell> cell(ZUPersonInfoSettingViewController& screen, long section,
                                                                long row) {
    return std::dynamic_pointer_cast<ZUPersonInfoSettingTableViewCell>(
        screen.tableView.lock()->cellForRowAtIndexPath({section, row}));
  }
  static std::string value(ZUPersonInfoSettingViewController& screen, long section, long row) {
    return cell(screen, section, row)->informationLable.lock()->text();
  }
  // Chooses a source in the action sheet on top, then taps the folder's picture in the picker.
  void pickPhotoThrough(ZUAvatarChangingViewController& screen, const std::string& source) {
    // The source sheet must be open already. A failed ASSERT here leaves this helper but not the
    // calling test, which then goes on to its own checks.
    auto sheet = std::dynamic_pointer_cast<UIActionSheet>(tavi::topAlert());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->buttonTitles().back(), "取消");
    ASSERT_TRUE(tavi::chooseAlertAction(source));
    tavi::advanceClock(UIViewController::kTransitionDuration);
    ASSERT_TRUE(screen.picker);
    EXPECT_TRUE(screen.picker->allowsEditing());
    // Compares with the picker in front of the window, so a picker that was created but not
    // presented fails here.
    EXPECT_EQ(image_picker_testing::frontPicker(window()), screen.picker) << "the picker is shown";
    ASSERT_TRUE(image_picker_testing::tapPicture(window(), 0));
    // The square edit is made off the main thread; the upload's overlay shows once it is handed over.
    EXPECT_TRUE(waitFor([&] { return hudTextIn(screen.view()) == "上传中..."; }));
  }
  // The picture the server received last, as its pixel size.
  std::pair<int, int> lastUploadSize() {
    const auto uploads = peer_.requestsFor("user", "func_file_upload");
    // With no upload the size is 0 by 0, which matches none of the expected sizes, so the caller's
    // comparison fails instead of the test crashing on an empty list.
    if (uploads.empty()) return {0, 0};
    const tavi::PeerPart* file = uploads.back().part("file");
    int w = 0, h = 0;
    if (file) {
      EXPECT_TRUE(UIImage::readPixelSize(file->content, &w, &h)) << "the upload is not a PNG or JPEG";
    }
    return {w, h};
  }

  std::string folder_;
};

// Checks the two text functions on their edge values first, then the whole page against a stored
// profile, and last that a new appearance picks up changed values.
TEST_F(PersonInfoTest, RowsShowTheProfileAsStored) {
  struct SexCase {
    std::optional<std::string> sex;
    const char* text;
  } sexes[] = {{"1", "男"}, {"0", "女"}, {"2", "女"}, {"", "未选择"}, {std::nullopt, "未选择"}};
  for (const auto& c : sexes) EXPECT_EQ(ZUPersonInfoSettingViewController::sexText(c.sex), c.text);
  // The second case is a country stored as the city with an empty province; its text keeps the
  // separating space in front.
  struct RegionCase {
    std::optional<std::string> province, city;
    const char* text;
  } regions[] = {{"浙江", "杭州", "浙江 杭州"}, {"", "日本", " 日本"}, {"", "", "未选择"}, {std::nullopt, std::nullopt, "未选择"}};
  for (const auto& c : regions) EXPECT_EQ(ZUPersonInfoSettingViewController::regionText(c.province, c.city), c.text);

  auto& profile = ZUProfileManager::manager();
  profile.setSex("1");
  profile.setProvince_name("浙江");
  profile.setCity_name("杭州");
  // Absent, not empty, so the row reads 未填写. The empty string stored further down must show as an
  // empty row instead.
  profile.setProfile(std::nullopt);
  auto screen = openInfo();
  EXPECT_EQ(screen->title(), "个人信息");
  auto avatar = cell(*screen, 0, 0);
  EXPECT_EQ(avatar->titleLable.lock()->text(), "头像");
  EXPECT_FALSE(avatar->headerButton.lock()->isHidden());
  EXPECT_TRUE(avatar->informationLable.lock()->isHidden());
  EXPECT_EQ(value(*screen, 0, 1), "塔维演示");
  EXPECT_EQ(value(*screen, 0, 2), "138****8000");
  EXPECT_FALSE(cell(*screen, 0, 3)->QRCodeImage.lock()->isHidden());
  EXPECT_EQ(value(*screen, 0, 4), "未填写");
  EXPECT_EQ(value(*screen, 1, 0), "男");
  EXPECT_EQ(value(*screen, 1, 1), "浙江 杭州");
  auto table = screen->tableView.lock();
  EXPECT_EQ(screen->heightForRowAtIndexPath(*table, {0, 0}), 60);
  EXPECT_EQ(screen->heightForRowAtIndexPath(*table, {1, 1}), 44);
  EXPECT_FALSE(table->isScrollEnabled());
  renderToPng(*window(), "account_person_info");

  // Values changed elsewhere show when the screen is on top again; an empty signature shows empty.
  profile.setProfile(std::string());
  profile.setNickName("新昵称");
  // Called by hand in place of leaving and coming back. The row shows the page's copy of the
  // nickname, so without this call it would still read 塔维演示.
  screen->viewWillAppear(false);
  EXPECT_EQ(value(*screen, 0, 4), "");
  EXPECT_EQ(value(*screen, 0, 1), "新昵称");
}

// The signature is typed in a text view, so it may hold line breaks; its one-line row reads it all on one
// line instead of stopping at the first break.
TEST_F(PersonInfoTest, ASignatureOfSeveralLinesReadsOnOneLineInItsRow) {
  ZUProfileManager::manager().setProfile(std::string("价值\n只买龙头"));
  auto screen = openInfo();
  EXPECT_EQ(value(*screen, 0, 4), "价值 只买龙头");
  // The label's text alone would not show how it is drawn; displayedLines proves that the whole
  // signature lands on a single line.
  EXPECT_EQ(cell(*screen, 0, 4)->informationLable.lock()->displayedLines(), std::vector<std::string>{"价值 只买龙头"});
}

// Ties the row order to the screens by class name, so reordering the rows or the page's list of
// screens without the other fails here. A new page is pushed for each case, on top of the screen
// the former case opened.
TEST_F(PersonInfoTest, RowsOpenTheirScreens) {
  struct Case {
    long row;
    const char* screen;
  } cases[] = {{0, "ZUDisplayHeadViewController"}, {1, "ZUNicknameViewController"}, {2, "ZUPhoneNumViewController"},
               {3, "ZUQRCodeInfoViewController"}, {4, "ZUPersonalizedSignatureViewController"}};
  for (const auto& c : cases) {
    auto screen = openInfo();
    ASSERT_TRUE(tavi::selectRow(*screen->tableView.lock(), {0, c.row}));
    tavi::advanceClock(UIViewController::kTransitionDuration);
    EXPECT_EQ(nav_->topViewController()->className(), c.screen);
  }
}

// First an accepted change, then a refused one on the same page, so the second half starts from a
// stored "0".
TEST_F(PersonInfoTest, SexIsChosenFromASheetAndKeptOnceAccepted) {
  auto screen = openInfo();
  ASSERT_TRUE(tavi::selectRow(*screen->tableView.lock(), {1, 0}));
  tavi::advanceClock(UIViewController::kTransitionDuration);
  auto sheet = tavi::topAlert();
  ASSERT_TRUE(sheet);
  // The cancel action is added first, hence its place at the front of the titles.
  EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"取消", "男", "女"}));
  EXPECT_FALSE(sheet->alertTitle());
  ASSERT_TRUE(tavi::chooseAlertAction("女"));
  tavi::advanceClock(UIViewController::kTransitionDuration);
  ASSERT_TRUE(waitFor([&] { return !peer_.requestsFor("user", "func_account_update").empty(); }));
  EXPECT_EQ(peer_.lastBody("user", "func_account_update")["sex"], "0");
  // The hint is shown after the value has been stored, so once it appears the profile and the row
  // can be checked without a further wait.
  ASSERT_TRUE(waitFor([&] { return hudTextIn(screen->view()) == "更改成功"; }));
  EXPECT_EQ(ZUProfileManager::manager().sex(), "0");
  EXPECT_EQ(value(*screen, 1, 0), "女");

  // Refused: the server's text, once (the request layer's toast, nothing of the screen over it), the
  // profile unchanged.
  peer_.script("user", "func_account_update", tavi::ApiScript::failure(1012, "修改太频繁"));
  // Opens the sheet directly, which is what a tap on the sex row leads to.
  screen->creatAlertController();
  tavi::advanceClock(UIViewController::kTransitionDuration);
  // Picks the value that differs from the stored "0". If a refusal were stored all the same, the
  // last check would see "1".
  ASSERT_TRUE(tavi::chooseAlertAction("男"));
  tavi::advanceClock(UIViewController::kTransitionDuration);
  ASSERT_TRUE(waitFor([&] { return toast() == "修改太频繁"; }));
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"修改太频繁"});
  api_testing::ApiFixture::renderToPng(*window(), "person_info_sex_refused");
  EXPECT_EQ(ZUProfileManager::manager().sex(), "0");
}

TEST_F(PersonInfoTest, TheRegionPickerHandsBackACountryOrTheLocatedPlaceAndEmptyChoicesSendNothing) {
  // The picker itself is tested with the friends library; here a stand-in under its name takes the
  // row's blocks and the picker's own work is left out.
  tavi::registerClass<RegionPickerStandIn>(kZURegionClass, "ZUBaseViewController");
  // The row finds its picker by class name at the moment of the tap, so the registration above has
  // to come before it.
  auto screen = openInfo();
  ASSERT_TRUE(tavi::selectRow(*screen->tableView.lock(), {1, 1}));
  tavi::advanceClock(UIViewController::kTransitionDuration);
  auto picker = std::dynamic_pointer_cast<RegionPickerStandIn>(nav_->topViewController());
  ASSERT_TRUE(picker);
  // The opener must have set both blocks by the time the picker is on top; calling an empty
  // std::function later would throw.
  ASSERT_TRUE(picker->onlyCountry && picker->located);
  // The local pointer keeps the popped picker and its blocks alive, so choices can still be made
  // while the personal page is in front. The blocks hold that page weakly, and the screen variable
  // keeps it alive.
  nav_->popViewControllerAnimated(false);

  struct Case {
    const char* what;
    std::function<void()> choose;
    Json sent;
    const char* row;
  } cases[] = {
      {"a country without provinces", [&] { picker->onlyCountry("日本"); },
       Json{{"access_token", "?"}, {"province_name", ""}, {"city_name", "日本"}}, " 日本"},
      {"the located place", [&] { picker->located(Json{{"country", "中国"}, {"province", "浙江"}, {"city", "杭州"}}); },
       Json{{"access_token", "?"}, {"province_name", "浙江"}, {"city_name", "杭州"}}, "浙江 杭州"},
  };
  // The cases run in order on one page: the first leaves an empty province with 日本, the second
  // must replace both parts. The refusal check below relies on the 浙江 杭州 that the second leaves
  // behind.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = peer_.requestsFor("user", "func_account_update").size();
    c.choose();
    // The city is the last value the answer stores, so when it has changed the province is in
    // place too.
    ASSERT_TRUE(waitFor([&] { return ZUProfileManager::manager().city_name() == c.sent["city_name"]; }));
    ASSERT_EQ(peer_.requestsFor("user", "func_account_update").size(), before + 1);
    // The token is known only after sign-in and is filled in here, so that the whole body can be
    // compared. That also catches a field too many, such as the country of the located place.
    c.sent["access_token"] = ZUProfileManager::manager().accessToken().value_or("?");
    EXPECT_EQ(peer_.lastBody("user", "func_account_update"), c.sent);
    EXPECT_EQ(ZUProfileManager::manager().province_name(), c.sent["province_name"]);
    EXPECT_EQ(value(*screen, 1, 1), c.row);
  }

  // Refused: the request layer's toast alone says why, and the row keeps the region.
  peer_.script("user", "func_account_update", tavi::ApiScript::failure(1012, "修改太频繁"));
  // 法国 differs from the stored region, so a refusal that was stored by mistake would change the
  // row.
  picker->onlyCountry("法国");
  ASSERT_TRUE(waitFor([&] { return toast() == "修改太频繁"; }));
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"修改太频繁"});
  EXPECT_EQ(value(*screen, 1, 1), "浙江 杭州");
  peer_.clearScripts();
  tavi::advanceClock(1.5);

  // Covers an empty country, a province with an empty city, and a city with no province at all.
  // The clock is moved on before counting, so that a request sent by mistake has time to show up.
  const size_t before = peer_.requestsFor("user", "func_account_update").size();
  screen->selectOnlyCountry("");
  screen->selectLocationInformation(Json{{"province", "浙江"}, {"city", ""}});
  screen->selectLocationInformation(Json{{"city", "杭州"}});
  tavi::advanceClock(1);
  EXPECT_EQ(peer_.requestsFor("user", "func_account_update").size(), before);
}

// Follows one picture the whole way: from the sheet to the upload, then into the profile update,
// the stored avatar and the chat kit's user entry.
TEST_F(PersonInfoTest, AnAvatarFromThisScreenIsUploadedAsPickedAndReachesTheChatKit) {
  auto screen = openInfo();
  // Taps the button inside the row. Selecting the row itself would open the separate avatar
  // screen.
  tavi::tapButton(cell(*screen, 0, 0)->headerButton.lock());
  auto sheet = std::dynamic_pointer_cast<UIActionSheet>(tavi::topAlert());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"拍照", "相册", "取消"}));
  pickPhotoThrough(*screen, "相册");
  EXPECT_EQ(screen->picker->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
  ASSERT_TRUE(waitFor([&] { return hudTextIn(screen->view()) == "上传成功"; }));
  EXPECT_EQ(lastUploadSize(), std::make_pair(80, 80)) << "the square edit at the size it came";
  const auto upload = peer_.requestsFor("user", "func_file_upload").back();
  EXPECT_EQ(upload.part("type")->content, "img");
  EXPECT_EQ(upload.part("file_mark")->content, "user_headImage");

  auto& profile = ZUProfileManager::manager();
  const Json update = peer_.lastBody("user", "func_account_update");
  // The id sent in the update is the one the stored address has to contain: for an id X that
  // address ends in /user/func_file_download/X/.
  const std::string ossId = update["avastar"];
  ASSERT_FALSE(ossId.empty());
  const std::string token = profile.accessToken().value_or("?");
  // The profile keeps the plain address and the portrait is that address with the token added at
  // its end. A stored address that already held the token would give the portrait two of them.
  const std::string stored = profile.userAvatar().value_or("");
  EXPECT_EQ(stored, peer_.baseUrl() + "/user/func_file_download/" + ossId + "/") << "kept without the token";
  auto current = ZCIM::shareZCIM().currentUserInfo();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->portraitUri, stored + token) << "handed over ready for use";
  EXPECT_EQ(current->name(), "塔维演示");
  // The cache must return the same entry under the user's id, so a lookup by id and the current
  // user agree on the new portrait.
  EXPECT_EQ(ZCIM::shareZCIM().getUserInfoCache(profile.userId().value_or("")), current);
  tavi::advanceClock(UIViewController::kTransitionDuration);
  EXPECT_FALSE(screen->picker->presentingViewController()) << "the picker was dismissed";
}

// Goes through three states of the camera: present but denied, permitted but absent, and ready. In
// the first two the page must explain itself in an alert and make no picker.
TEST_F(PersonInfoTest, CameraNeedsPermissionAndACamera) {
  auto screen = openInfo();
  CameraSettings::set(AVAuthorizationStatus::Denied, true);
  screen->headerImageClick();
  ASSERT_TRUE(tavi::chooseAlertAction("拍照"));
  auto alert = tavi::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_FALSE(alert->alertTitle());
  EXPECT_EQ(alert->alertMessage(), "本App没有权限访问相机");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  EXPECT_FALSE(screen->picker);

  CameraSettings::set(AVAuthorizationStatus::Authorized, false);
  // Has to exist before judgeCamera runs, since it collects what is logged during its own
  // lifetime.
  tavi::ScopedLogCapture logs;
  screen->judgeCamera();
  EXPECT_TRUE(logs.contains("没有检测到摄像头"));
  alert = tavi::topAlert();
  ASSERT_TRUE(alert) << "the person is told there is no camera";
  EXPECT_EQ(alert->alertMessage(), "没有检测到摄像头");
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  EXPECT_FALSE(screen->picker);
  EXPECT_EQ(nav_->topViewController(), screen) << "the screen stays";

  CameraSettings::set(AVAuthorizationStatus::Authorized, true);
  screen->judgeCamera();
  ASSERT_TRUE(screen->picker);
  EXPECT_EQ(screen->picker->sourceType(), UIImagePickerControllerSourceType::Camera);
  // The page still holds the picker after a cancel, so dismissal is checked through its presenting
  // controller and not through a null pointer.
  screen->picker->cancel();
  tavi::advanceClock(UIViewController::kTransitionDuration);
  EXPECT_FALSE(screen->picker->presentingViewController());
  EXPECT_TRUE(peer_.requestsFor("user", "func_file_upload").empty());
}

// An upload can be refused in two ways: by an answer the request layer rejects and reports in a
// toast, or by an answer it accepts whose stored picture failed, which the page has to report
// itself. Either way the text appears once and nothing is saved.
TEST_F(PersonInfoTest, ARefusedUploadShowsItsTextAndKeepsTheAvatar) {
  struct Case {
    const char* name;
    std::function<void(tavi::ApiPeer&)> refuse;
    const char* text;
    bool alert;  // the screen's alert says it, else the request layer's toast alone
  } cases[] = {
      {"refused answer", [](tavi::ApiPeer& peer) { peer.script("user", "func_file_upload", tavi::ApiScript::failure(1013, "文件过大")); },
       "文件过大", false},
      // Passes the answer check, but the stored picture failed: the top-level text shows.
      {"data refused", [](tavi::ApiPeer& peer) { peer.failUploadData(2001, "存储失败"); }, "存储失败", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A known address set beforehand shows at the end that the failed upload did not replace it.
    ZUProfileManager::manager().setUserAvatar("http://old/avatar/");
    c.refuse(peer_);
    auto screen = openInfo();
    screen->headerImageClick();
    pickPhotoThrough(*screen, "相册");
    // Waits for either way of telling, so a message in the wrong place fails at the check two
    // lines below and not in a time-out.
    ASSERT_TRUE(waitFor([&] { return tavi::topAlert() || toast() == c.text; }));
    EXPECT_EQ(messagesShown(), std::vector<std::string>{c.text}) << "told once, nothing over it";
    ASSERT_EQ(tavi::topAlert() != nullptr, c.alert);
    if (c.alert) {
      EXPECT_EQ(tavi::topAlert()->alertTitle(), "提示");
    }
    EXPECT_EQ(hudTextIn(screen->view()), "") << "the overlay goes";
    if (c.alert) {
      EXPECT_TRUE(tavi::chooseAlertAction("确定"));
    }
    tavi::advanceClock(1.5);
    // The profile update follows a successful upload, so none may have been sent here. The chat
    // kit likewise has received no user.
    EXPECT_TRUE(peer_.requestsFor("user", "func_account_update").empty());
    EXPECT_EQ(ZUProfileManager::manager().userAvatar(), "http://old/avatar/");
    EXPECT_FALSE(ZCIM::shareZCIM().currentUserInfo());
    peer_.clearScripts();
  }
}

// ---- the editors --------------------------------------------------------------------------------

TEST_F(PersonInfoTest, NicknameHoldsSixteenUnitsAndIsSentAsTyped) {
  // The limit counts UTF-16 units, and the nickname is neither trimmed nor cut. The field opens
  // with the stored name, which is cleared before typing.
  auto screen = push(tavi::makeUI<ZUNicknameViewController>());
  EXPECT_EQ(screen->title(), "昵称修改");
  auto field = screen->nickNameTF.lock();
  EXPECT_EQ(field->text(), "塔维演示");
  field->setText("");
  // The last argument marks the text as a paste. A nickname that is too long is refused as a
  // whole, unlike a signature, which is cut to fit.
  EXPECT_FALSE(tavi::typeText(field, "12345678901234567890", true)) << "a 20-character paste is refused whole";
  EXPECT_EQ(field->text(), "");
  // Ten characters and six more make exactly 16, one UTF-16 unit apiece, so this fits and the next
  // character does not.
  EXPECT_TRUE(tavi::typeText(field, "一二三四五六七八九十一二三四五六"));
  EXPECT_FALSE(tavi::typeText(field, "七"));
  EXPECT_EQ(tavi::utf16Length(field->text()), 16u);

  field->setText("");
  // An empty nickname is stopped on the page with an alert, and the request count below proves
  // that the server was not asked.
  screen->preserved();
  ASSERT_TRUE(tavi::topAlert());
  EXPECT_EQ(tavi::topAlert()->alertMessage(), "昵称不能为空!");
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  EXPECT_TRUE(peer_.requestsFor("user", "func_account_update").empty());

  EXPECT_TRUE(tavi::typeText(field, "  "));
  screen->preserved();
  // The editor leaves once the change is accepted, so its departure marks the moment when the
  // request, the profile and the chat kit can be checked.
  ASSERT_TRUE(waitFor([&] { return nav_->topViewController() != screen; }));
  EXPECT_EQ(peer_.lastBody("user", "func_account_update")["nick_name"], "  ") << "spaces are a nickname";
  EXPECT_EQ(ZUProfileManager::manager().nickName(), "  ");
  ASSERT_TRUE(ZCIM::shareZCIM().currentUserInfo());
  EXPECT_EQ(ZCIM::shareZCIM().currentUserInfo()->name(), "  ");
}

// The editor writes the profile and is popped; the page below then appears again and re-reads its
// copy of the nickname. The last check would show the old name if the page merely reloaded its
// table.
TEST_F(PersonInfoTest, ANewNicknameShowsAtOnceBackOnThePersonalPage) {
  auto info = openInfo();
  ASSERT_TRUE(tavi::selectRow(*info->tableView.lock(), {0, 1}));
  tavi::advanceClock(UIViewController::kTransitionDuration);
  auto editor = std::dynamic_pointer_cast<ZUNicknameViewController>(nav_->topViewController());
  ASSERT_TRUE(editor);
  editor->nickNameTF.lock()->setText("");
  EXPECT_TRUE(tavi::typeText(editor->nickNameTF.lock(), "股神"));
  editor->preserved();
  ASSERT_TRUE(waitFor([&] { return nav_->topViewController() == info; }));
  tavi::advanceClock(UIViewController::kTransitionDuration);
  EXPECT_EQ(value(*info, 0, 1), "股神");
}

// The badge shows what is left of 20 characters: 你好 uses 2 and gives 18/20, while an empty text
// shows a plain 20.
TEST_F(PersonInfoTest, SignatureBadgeCountsWhatIsLeftAndCutsAPaste) {
  ZUProfileManager::manager().setProfile(std::string("你好"));
  auto screen = push(tavi::makeUI<ZUPersonalizedSignatureViewController>());
  auto text = screen->signatureText.lock();
  auto badge = screen->badgeLabel.lock();
  EXPECT_EQ(screen->title(), "设置签名");
  EXPECT_EQ(badge->text(), "18/20");

  text->setText("");
  // The text was set from code, so the change is reported by hand to bring the badge up to date.
  screen->textViewDidChange(*text);
  EXPECT_EQ(badge->text(), "20");
  EXPECT_TRUE(tavi::typeText(text, "123456789012345678901234567890", true));
  // Of the 30 pasted characters the first 20 stay, which leaves 0/20.
  EXPECT_EQ(text->text(), "12345678901234567890");
  EXPECT_EQ(badge->text(), "0/20");
  EXPECT_FALSE(tavi::typeText(text, "x")) << "typing at the end of 20 characters is refused";
  // The range covers one character, so the result is 20 - 1 + 1 = 20 and still fits. The same
  // letter typed at the end would make 21.
  EXPECT_TRUE(screen->shouldChangeTextInRange(*text, {0, 1}, "x")) << "replacing the first is allowed";

  // An empty signature is saved, and the chat kit is not touched.
  text->setText("");
  screen->rightItemClick();
  ASSERT_TRUE(waitFor([&] { return nav_->topViewController() != screen; }));
  EXPECT_EQ(peer_.lastBody("user", "func_account_update")["profile"], "");
  // Stored as an empty string and not as absent, which is why the personal page then shows an
  // empty row instead of 未填写.
  EXPECT_EQ(ZUProfileManager::manager().profile(), "");
  EXPECT_FALSE(ZCIM::shareZCIM().currentUserInfo());
}

TEST_F(PersonInfoTest, AnEditorRefusedByTheServerStaysAndKeepsTheProfile) {
  peer_.script("user", "func_account_update", tavi::ApiScript::failure(1014, "含有敏感词"));
  auto screen = push(tavi::makeUI<ZUNicknameViewController>());
  // Set directly instead of typed, which replaces the name the editor opened with in one step.
  screen->nickNameTF.lock()->setText("坏名字");
  screen->preserved();
  ASSERT_TRUE(waitFor([&] { return toast() == "含有敏感词"; }));
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"含有敏感词"}) << "the request layer's toast alone";
  // The editor stays open, so the person can correct the name that was refused.
  EXPECT_EQ(nav_->topViewController(), screen);
  EXPECT_EQ(ZUProfileManager::manager().nickName(), "塔维演示");
}

TEST_F(PersonInfoTest, TheAvatarScreenAlwaysUploads512Square) {
  auto screen = push(tavi::makeUI<ZUDisplayHeadViewController>());
  EXPECT_EQ(screen->title(), "头像");
  screen->rightItemClick();
  auto sheet = tavi::topAlert();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"拍照", "从手机相册选择", "取消"}));
  pickPhotoThrough(*screen, "从手机相册选择");
  ASSERT_TRUE(waitFor([&] { return toast() == "上传成功"; }));
  // The same 120 by 80 photo goes up as 80 by 80 from the personal page; this screen scales its
  // square edit to 512 by 512, larger than the source.
  EXPECT_EQ(lastUploadSize(), std::make_pair(512, 512));
  EXPECT_TRUE(hudLasts(0.5));
  ASSERT_TRUE(ZCIM::shareZCIM().currentUserInfo());
  // With "?" for a missing part, an absent avatar or token makes the comparison fail instead of
  // matching an equally incomplete portrait.
  EXPECT_EQ(ZCIM::shareZCIM().currentUserInfo()->portraitUri,
            ZUProfileManager::manager().userAvatar().value_or("?") + ZUProfileManager::manager().accessToken().value_or("?"));
  renderToPng(*window(), "account_avatar");
}

// A phone's photo takes a large part of a second to make into the upload: both screens wait for it
// with 上传中... while the window goes on, and send it once it is ready.
TEST_F(PersonInfoTest, TheAvatarPhotoIsMadeReadyOffTheMainThread) {
  // Both screens share the picking and uploading, but differ in the album's title and the size
  // they send, so each case carries its own two values.
  struct Case {
    const char* name;
    std::function<std::shared_ptr<ZUAvatarChangingViewController>()> open;
    const char* album;
    std::pair<int, int> uploaded;
  };
  const Case cases[] = {
      {"personal information",
       [&] {
         auto screen = openInfo();
         screen->headerImageClick();
         return std::static_pointer_cast<ZUAvatarChangingViewController>(screen);
       },
       "相册", {80, 80}},
      {"the avatar screen",
       [&] {
         auto screen = push(tavi::makeUI<ZUDisplayHeadViewController>());
         screen->rightItemClick();
         return std::static_pointer_cast<ZUAvatarChangingViewController>(screen);
       },
       "从手机相册选择", {512, 512}},
  };
  const auto uploads = [&] { return peer_.requestsFor("user", "func_file_upload").size(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds back the picture work from before the screen opens until release is called, which
    // makes the slow preparation repeatable. It is created anew for each case, so the second
    // screen is held as well.
    picture_queue_testing::HeldPictureQueue busy;
    const size_t before = uploads();
    auto screen = c.open();
    pickPhotoThrough(*screen, c.album);
    // The window's clock goes on for a second while the work is held. The upload count must not
    // move and the overlay must stay.
    tavi::advanceClock(1.0);
    EXPECT_EQ(uploads(), before) << "the photo is still being made ready";
    EXPECT_EQ(hudTextIn(screen->view()), "上传中...");
    busy.release();
    // Exactly one more upload than before: the photo is sent after the release, and not a second
    // time.
    ASSERT_TRUE(waitFor([&] { return uploads() == before + 1; }));
    EXPECT_EQ(lastUploadSize(), c.uploaded);
    ASSERT_TRUE(waitFor([&] { return peer_.requestsFor("user", "func_account_update").size() > 0; }));
    tavi::advanceClock(3.0);
  }
}

TEST_F(PersonInfoTest, TheQrCardScreenNeedsNothingFromItsOpener) {
  peer_.setFixture("user", "func_qrcode_generate",
                   Json{{"error_no", 0}, {"data", {{"oss_prefix", "http://oss/"}, {"oss_id", "qr-1"}}}});
  std::vector<std::string> loaded;
  // Starts from the installed hooks and replaces one of them, so the others go on working as
  // before. The replacement records the address and loads no picture.
  auto hooks = ZUAccountHooks::current();
  hooks.setImageWithURL = [&](const std::string& url, const std::shared_ptr<UIImageView>&) { loaded.push_back(url); };
  ZUAccountHooks::install(hooks);
  auto screen = push(tavi::makeUI<ZUQRCodeInfoViewController>());
  EXPECT_EQ(screen->title(), "我的二维码");
  auto card = screen->cardView.lock();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->nickNameLabel.lock()->text(), "塔维演示") << "the nickname stays on the card";
  // Other pictures may pass through the same hook, so the wait looks for an address with the
  // prefix from the answer above.
  ASSERT_TRUE(waitFor([&] { return !loaded.empty() && loaded.back().rfind("http://oss/", 0) == 0; }));
  EXPECT_EQ(loaded.back(), "http://oss/qr-1/" + ZUProfileManager::manager().accessToken().value_or("?"));
  renderToPng(*window(), "account_qr_info");
}

// Starts with a failing answer, then leaves and returns, to show that a failure does not stop the
// next appearance from asking again.
TEST_F(PersonInfoTest, TheQrCardScreenAsksOnEveryAppearanceAndKeepsAFailureOutOfItsCard) {
  auto asked = [&] { return peer_.requestsFor("user", "func_qrcode_generate").size(); };
  peer_.script("user", "func_qrcode_generate", tavi::ApiScript::failure(5, "生成失败"));
  auto screen = push(tavi::makeUI<ZUQRCodeInfoViewController>());
  ASSERT_TRUE(waitFor([&] { return asked() == 1 && toast() == "生成失败"; }));
  // Lets work queued by the answer run first. Without it, a message placed on the card a moment
  // later would escape the check that there is none.
  tavi::runPendingTasks();
  auto card = screen->cardView.lock();
  ASSERT_TRUE(card);
  EXPECT_EQ(hudTextIn(card), "") << "the request client's HUD is the only one";

  ZUProfileManager::manager().setNickName("改过的名字");
  // The calls follow the order of leaving and coming back. The nickname was changed before them,
  // so the card has to read it again on the new appearance and not keep the one it was opened
  // with.
  screen->viewWillDisappear(false);
  screen->viewDidDisappear(false);
  screen->viewWillAppear(false);
  ASSERT_TRUE(waitFor([&] { return asked() == 2; })) << "asked again on coming back";
  EXPECT_EQ(card->nickNameLabel.lock()->text(), "改过的名字");
}

}  // namespace
