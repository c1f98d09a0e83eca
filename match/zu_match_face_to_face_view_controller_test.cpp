/*
 * Drives the screen as a user would, then measures the radar view on its own. The screen tests
 * sign in, push the controller, hold a simulated finger or post a notification, and check both
 * what the test peer was asked and what the rows show afterwards. Timed steps move by advanceClock
 * and replies are awaited with waitFor, so state that depends on a reply is read only after such a
 * wait. The radar tests make no requests and compare frames with geometry worked out by hand.
 */
#include "match/zu_match_face_to_face_view_controller.h"

#include <cmath>

#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_im_models.h"
#include "match/match_test_support.h"
#include "match/zu_match_radar_view.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

// Each test gets the store named "10086", opened after MatchFixture is built. The destructor body
// switches the store to the empty name while screen_ and the fixture still exist, because members
// and bases are destroyed after it.
class FaceToFaceTest : public ::testing::Test, public MatchFixture {
 protected:
  FaceToFaceTest() { ZUCoreDataManager::manager().initializeWithStoreFileName("10086"); }
  ~FaceToFaceTest() override { ZUCoreDataManager::manager().initializeWithStoreFileName(""); }

  void open() { screen_ = push(std::make_shared<ZUMatchFaceToFaceViewController>()); }
  // Converting to a null view gives window coordinates, which is what the finger needs. Call
  // open() first, since screen_ is dereferenced.
  CGPoint iconCentre() const {
    auto icon = screen_->matchIcon.lock();
    return icon->convertPointToView(CGPointMake(icon->bounds().size.width / 2, icon->bounds().size.height / 2), nullptr);
  }
  // Asks the data source directly, so a card is available even if it is not laid out on screen.
  // Call it again after a change to get a card rendered from the new state.
  std::shared_ptr<ZUMatchRadarCardCell> card(long index) {
    auto cards = screen_->cardCollectionView.lock();
    return std::dynamic_pointer_cast<ZUMatchRadarCardCell>(screen_->cellForItemAtIndexPath(*cards, NSIndexPath::indexPathForItem(index, 0)));
  }

  std::shared_ptr<ZUMatchFaceToFaceViewController> screen_;
};

TEST_F(FaceToFaceTest, APressRunsTheRadarAndItsEndShowsTheUsersWithinSixtyMetres) {
  signInDemoUser();
  open();
  EXPECT_TRUE(screen_->radarView()->isHidden());
  EXPECT_TRUE(screen_->cardsView.lock()->isHidden());
  // Longitude comes first: the second number is the one expected back as user_lat.
  scriptFix(120.1551, 30.2741);
  auto finger = std::make_unique<tavi::Finger>(window(), iconCentre());
  // The finger stays down while the clock moves, long enough for the press to be recognised; it
  // ends only at lift().
  tavi::advanceClock(0.6);
  EXPECT_TRUE(screen_->radarView()->isRunning());
  EXPECT_EQ(screen_->topPhoneOffset(), -200);
  ASSERT_TRUE(waitForCalls("func_query_nearby_user"));
  const Json body = peer_.lastBody("user", "func_query_nearby_user");
  EXPECT_EQ(body["match_flag"], 2);
  EXPECT_EQ(body["distance"], 60);
  EXPECT_DOUBLE_EQ(body["user_lat"].get<double>(), 30.2741);
  ASSERT_TRUE(waitFor([&] { return !screen_->foundUserArray().empty(); }));
  // The users' views are counted after a further 0.6 s, because the list filling up does not mean
  // that the radar has already placed them.
  tavi::advanceClock(0.6);
  EXPECT_EQ(screen_->radarView()->radarUserArray().size(), screen_->foundUserArray().size());
  renderToPng(*screen_->view(), "match_radar_searching");

  finger->lift();
  // Gives the end of the press time to finish before the radar is expected to be stopped and
  // hidden.
  tavi::advanceClock(1.1);
  EXPECT_FALSE(screen_->radarView()->isRunning());
  EXPECT_TRUE(screen_->radarView()->isHidden());
  EXPECT_FALSE(screen_->cardsView.lock()->isHidden());
  EXPECT_EQ(screen_->topPhoneOffset(), 0);
  for (const auto& u : screen_->foundUserArray()) EXPECT_LE(u["distance"].get<double>(), 60);
  renderToPng(*screen_->view(), "match_radar_found");

  // A card adds its user from channel 1 and then shows it was sent.
  auto first = card(0);
  // Copied out now, because the dismissals below remove entries from the array.
  const int64_t id = screen_->foundUserArray()[0]["user_id"].get<int64_t>();
  EXPECT_TRUE(first->matchedInfoLabel.lock()->isHidden());
  first->actionAdd();
  ASSERT_TRUE(waitForCalls("func_friend_add"));
  // The request going out and its reply being handled are separate moments; the user counts as
  // matched only at the second, so both are awaited.
  ASSERT_TRUE(waitFor([&] { return !screen_->matchedUserIdArray().empty(); }));
  const Json add = peer_.lastBody("user", "func_friend_add");
  EXPECT_EQ(add["source_channel"], 1);
  EXPECT_EQ(add["to_user_id"], id);
  EXPECT_EQ(addFriendCommands, std::vector<std::string>{std::to_string(id)});
  // A fresh card is fetched because first was rendered before the user was matched.
  EXPECT_FALSE(card(0)->matchedInfoLabel.lock()->isHidden());

  // Dismissing every card (the one on screen each time) empties both rows.
  auto cards = screen_->cardCollectionView.lock();
  // Layout runs before each look at visibleCells, so that the cell picked belongs to the rows as
  // they are after the last removal. With three users, left goes 3, 2, 1 and the array must shrink
  // to 2, 1, 0.
  for (size_t left = screen_->foundUserArray().size(); left > 0; --left) {
    cards->layoutIfNeeded();
    auto shown = cards->visibleCells();
    ASSERT_FALSE(shown.empty());
    std::dynamic_pointer_cast<ZUMatchRadarCardCell>(shown.front())->actionCancel();
    ASSERT_EQ(screen_->foundUserArray().size(), left - 1);
  }
  EXPECT_EQ(screen_->iconCollectionView.lock()->numberOfItemsInSection(0), 0);
  EXPECT_EQ(screen_->cardCollectionView.lock()->numberOfItemsInSection(0), 0);
}

TEST_F(FaceToFaceTest, ARequestArrivingShowsTheSendersCardWhoseAddAcceptsIt) {
  signInDemoUser();
  open();
  // The id arrives as a string here, yet both requests below must carry it as the number 10093,
  // while the store is searched by the string again.
  tavi::NotificationCenter::defaultCenter().post("match_friend", nullptr,
                                                 Json{{"user_id", "10093"}, {"nick_name", "钱塘观潮"}, {"user_avatar", ""}});
  EXPECT_EQ(screen_->status(), ZUMatchFaceToFaceViewController::Status::RequestArrived);
  EXPECT_FALSE(screen_->cardsView.lock()->isHidden());
  // Status and cards change at once with the post, but the sender's record appears only after a
  // wait.
  ASSERT_TRUE(waitFor([&] { return screen_->foundUserArray().size() == 1; }));
  EXPECT_EQ(peer_.lastBody("user", "func_user_query")["user_id"], 10093);
  card(0)->actionAdd();
  ASSERT_TRUE(waitForCalls("func_friend_action"));
  // Waiting for the post as well as the call lets the reply be handled before the store is
  // searched.
  ASSERT_TRUE(waitFor([&] { return refreshFriendPosts == 1; }));
  const Json body = peer_.lastBody("user", "func_friend_action");
  EXPECT_EQ(body["to_user_id"], 10093);
  EXPECT_EQ(body["friend_status"], 1);
  EXPECT_NE(ZUCoreDataIMManager::manager().findUserByID("10093"), nullptr);
  // Accepting sends no command, unlike asking to be friends in the first test.
  EXPECT_TRUE(addFriendCommands.empty());
}

TEST_F(FaceToFaceTest, AnAvatarThatIsAFileIdLoadsThroughAnAddressMadeForTheLoad) {
  signIn("token-secret");
  open();
  auto made = tavi::InterfaceBuilder::loadObject<ZUMatchRadarCardCell>("ZUMatchRadarCardCell");
  // The ratio is a fraction, so 0.0123 must be shown as 1.23%.
  const Json user{{"user_id", 1}, {"user_avatar", "oss-42"}, {"stock_code", "600570"}, {"income_ratio", 0.0123}};
  made->renderUser(user, false);
  const std::string url = tavi::imageURLOfView(*made->avatarImageView.lock());
  EXPECT_NE(url.find("/user/func_file_download/oss-42/token-secret"), std::string::npos);
  EXPECT_EQ(made->userInfoDict->dump().find("token-secret"), std::string::npos) << "the record keeps no token";
  EXPECT_EQ(made->stockInfoLabel.lock()->text(), "重仓股票：600570  昨日收益：1.23%");
  // A full address is loaded unchanged. This record has no id, stock or income, so rendering must
  // also cope with missing keys.
  made->renderUser(Json{{"user_avatar", "https://example.test/a.png"}}, true);
  EXPECT_EQ(tavi::imageURLOfView(*made->avatarImageView.lock()), "https://example.test/a.png");
  EXPECT_FALSE(made->matchedInfoLabel.lock()->isHidden());
}

TEST(RadarTest, RingsStartStaggeredGrowFromTheirLowestPointAndWrap) {
  tavi::testing_support::AppFixture app;
  const CGFloat w = 375, h = 667;
  auto radar = tavi::makeUI<ZUMatchRadarView>(CGRectMake(0, 0, w, h));
  radar->initViews();
  ASSERT_EQ(radar->circleArray().size(), 5u);
  // With w = 375 the radii step by 46.875: ring 0 is 60 wide and ring 4 is 2 × (30 + 187.5) = 435
  // wide.
  for (int i = 0; i < 5; ++i) {
    const CGRect f = radar->circleArray()[static_cast<size_t>(i)]->frame();
    EXPECT_DOUBLE_EQ(f.size.width, 2 * (30 + i * w / 8)) << i;
    EXPECT_DOUBLE_EQ(f.origin.y + f.size.height, h) << "the lowest point on the bottom";
  }
  const CGRect before = radar->circleArray()[0]->frame();
  // One tick adds a point to the width while the centre line and lowest point stay put, so the top
  // rises by one point and the left edge moves out by half.
  radar->updateCircle();
  const CGRect after = radar->circleArray()[0]->frame();
  EXPECT_DOUBLE_EQ(after.size.width, before.size.width + 1);
  EXPECT_DOUBLE_EQ(after.origin.y + after.size.height, h);
  EXPECT_DOUBLE_EQ(CGRectGetMidX(after), w / 2);
  // The outer ring, 435 wide, passes 1.5 × W = 562.5 at its 128th tick, starts again at 60 points and
  // has grown two more by the 130th.
  for (int tick = 1; tick < 130; ++tick) radar->updateCircle();
  // The single update above is the first tick and the loop adds 129. The width reaches 435 + 128 =
  // 563, restarts at 60, then goes to 61 and 62.
  const CGRect outer = radar->circleArray()[4]->frame();
  EXPECT_DOUBLE_EQ(outer.size.width, 62);
  EXPECT_DOUBLE_EQ(outer.origin.y + outer.size.height, h);
  EXPECT_DOUBLE_EQ(CGRectGetMidX(outer), w / 2);
  // The point given is the circle's lowest, not its centre: x = 100 − 30 and y = 200 − 2 × 30.
  EXPECT_EQ(ZUMatchRadarView::circleRectAtPoint(CGPointMake(100, 200), 30), CGRectMake(70, 140, 60, 60));
}

TEST(RadarTest, UsersSitByDistanceOnTheHalfCircleAndDistanceZeroDividesByNothing) {
  tavi::testing_support::AppFixture app;
  const CGFloat w = UIScreen::mainScreen().bounds().size.width, h = 667;
  const double r = w / 2;
  auto radar = tavi::makeUI<ZUMatchRadarView>(CGRectMake(0, 0, w, h));
  // The farthest user sits on the rim at size 40 and the others scale from 30, so 10 out of 40
  // gives 30 + 10 × 0.25 = 32.5. The listed angles fit steps of 180 / (n + 2) degrees: 60 for one
  // user, 45 and 90 for two.
  struct Case {
    std::vector<double> distances;
    std::vector<double> angles;
    std::vector<double> sizes;
  } cases[] = {
      {{50}, {60}, {40}},
      {{10, 40}, {45, 90}, {32.5, 40}},
      {{0, 0}, {45, 90}, {30, 30}},
  };
  for (const auto& c : cases) {
    std::vector<Json> users;
    for (double d : c.distances) users.push_back({{"distance", d}});
    // One radar serves all cases, so the previous case's users must go before the count is
    // checked.
    radar->clearMatchUsers();
    radar->renderMatchUsers(users);
    tavi::advanceClock(0.3);
    ASSERT_EQ(radar->radarUserArray().size(), users.size());
    const double farthest = *std::max_element(c.distances.begin(), c.distances.end());
    for (size_t i = 0; i < users.size(); ++i) {
      SCOPED_TRACE(i);
      const CGRect f = radar->radarUserArray()[i]->frame();
      const double theta = c.angles[i] * 3.14159265358979323846 / 180;
      // When everyone is at distance zero the division is skipped and all sit at the centre. For
      // {10, 40} the first user lies at r / 4 and the second at r.
      const double t = farthest > 0 ? r * c.distances[i] / farthest : 0;
      EXPECT_NEAR(f.size.width, c.sizes[i], 1e-6);
      EXPECT_NEAR(f.origin.x, r + t * std::cos(theta), 1e-6);
      EXPECT_NEAR(f.origin.y, h - t * std::sin(theta) - 230, 1e-6);
    }
  }
}

}  // namespace
