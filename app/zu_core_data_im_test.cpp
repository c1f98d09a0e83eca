/*
 * Exercises the cache of users, groups, members and contacts against a real store, and the model
 * code that fills its rows. The store tests share a fixture that opens a store in a temporary home
 * and closes it afterwards; small builders make models, which go in through the manager and are
 * read back as fresh copies. Two tests skip the manager's inserts and work on a bare row, to tell
 * a full copy from an update. The last test needs no store: it turns server records into user
 * models.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/services/object_store.h"

namespace {

// The remark goes in before the name, so it is already there when setName runs. A user built
// without one is expected to end up noted by the name, which the searches by note rely on.
std::shared_ptr<ZUUserModel> user(const std::string& id, const std::string& name, std::optional<std::string> note = {}) {
  auto u = std::make_shared<ZUUserModel>();
  u->userId = id;
  u->note = std::move(note);
  u->setName(name);
  return u;
}

std::shared_ptr<ZUGroupMemberModel> member(const std::string& group, const std::string& id, const std::string& name,
                                           double createTime) {
  auto m = std::make_shared<ZUGroupMemberModel>();
  m->groupId = group;
  m->uId = id;
  m->uName = name;
  m->createTime = createTime;
  return m;
}

// The number is "138" plus the id, so different ids give different numbers. A status of nullopt
// stands for a contact the server has given none.
std::shared_ptr<ZUContactModel> contact(const std::string& id, const std::string& name, std::optional<std::string> status) {
  auto c = std::make_shared<ZUContactModel>();
  c->recordId = id;
  c->name = name;
  c->mobileNumber = "138" + id;
  c->status = std::move(status);
  return c;
}

// Keeps the order of the input, so comparing the result with a literal list checks the sorting as
// well as the contents. The callers' lambdas dereference optionals, so the fields they pick must
// be set on every model.
template <class Model, class Field>
std::vector<std::string> fields(const std::vector<std::shared_ptr<Model>>& models, Field field) {
  std::vector<std::string> out;
  for (const auto& m : models) out.push_back(field(*m));
  return out;
}

class CoreDataIMTest : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the temporary home is in place when the
  // store opens. The name has to be digits, as other names are refused and leave no store.
  CoreDataIMTest() { im_.initializeWithStoreFileName("10086"); }
  // The manager is a singleton that outlives the test, so the store is closed here by the empty
  // name. This body runs before home_ is destroyed, so the store is let go while its directory
  // still exists.
  ~CoreDataIMTest() override { ZUCoreDataManager::manager().initializeWithStoreFileName(""); }

  tavi::ScopedTemporaryHome home_;
  ZUCoreDataIMManager& im_ = ZUCoreDataIMManager::manager();
};

TEST_F(CoreDataIMTest, UsersKeepOneRowPerIdSortedAsText) {
  im_.insertUsers({user("99", "九九"), user("100", "一百", "老同学")});
  im_.insertUsers({user("99", "新名字")});  // a batch leaves a stored user alone
  EXPECT_EQ(im_.findUserByID("99")->name(), "九九");
  im_.insertUesr(user("99", "新名字"));  // a single insert overwrites it
  EXPECT_EQ(im_.findUserByID("99")->name(), "新名字");

  auto all = im_.findAllUsers();
  // Text order compares '1' with '9' first, so "100" comes before "99"; the indexes used below
  // depend on that.
  EXPECT_EQ(fields(all, [](auto& u) { return *u.userId; }), (std::vector<std::string>{"100", "99"}));
  EXPECT_EQ(*all[0]->note, "老同学");
  EXPECT_EQ(*all[1]->note, "新名字") << "a user without a remark is noted by their name";

  // Deleting reports whether a row was there: the unknown id "7" gives false, the stored "100"
  // gives true.
  EXPECT_FALSE(im_.deleteUserById("7"));
  EXPECT_TRUE(im_.deleteUserById("100"));
  EXPECT_EQ(im_.findUserByID("100"), nullptr);
  EXPECT_EQ(im_.findUserByID(""), nullptr);
  im_.deleteAllUsers();
  EXPECT_TRUE(im_.findAllUsers().empty());
}

// A single insert over a stored user takes what its model holds and keeps the rest: a friend stored
// from a server record (number, signature, subscription, tokens) and then from a greeting's id, name
// and picture keeps the number they are found by. An empty text the model holds replaces too.
TEST_F(CoreDataIMTest, ASingleInsertOverAStoredUserKeepsWhatItsModelLacks) {
  auto record = ZUUserModel::initWithUserInfo(nlohmann::ordered_json{
      {"user_id", 10094}, {"nick_name", "老陈"}, {"user_avatar", "http://a/1.png"}, {"mobile_no", "13800138008"},
      {"user_profile", "价值投资十年"}, {"user_subscribe_status", "1"}, {"zephcloud_token", "zc"}, {"device_token", "dt"}});
  // Stored as a conversation-only user first, so that the friend relation checked later can only
  // have come from the second insert.
  record->relationStatus = ZUUserModel::kRelationConversationOnly;
  im_.insertUesr(record);
  // This model holds an id, a name and an empty picture, and no number, profile or tokens. What it
  // lacks must survive from the record, while the empty picture counts as held and replaces the
  // address.
  im_.insertUesr(std::make_shared<ZUUserModel>(std::string("10094"), std::string("陈老师"), std::string("")));

  auto stored = im_.findUserByID("10094");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name(), "陈老师");
  EXPECT_EQ(stored->note, std::optional<std::string>("陈老师"));
  EXPECT_EQ(stored->portraitUri, std::optional<std::string>("")) << "an empty picture given is taken";
  EXPECT_TRUE(stored->isFriend()) << "the relation is the model's";
  EXPECT_EQ(stored->mobile_no, std::optional<std::string>("13800138008"));
  EXPECT_EQ(stored->user_profile, std::optional<std::string>("价值投资十年"));
  EXPECT_EQ(stored->user_subscribe_status, std::optional<std::string>("1"));
  EXPECT_EQ(stored->zephcloud_token, std::optional<std::string>("zc"));
  EXPECT_EQ(stored->device_token, std::optional<std::string>("dt"));
  // Finding by number reads the kept mobile_no, so a second insert that wiped it would lose this
  // friend here although the lookup by id still worked.
  auto byNumber = im_.findUserByMobile("13800138008");
  ASSERT_TRUE(byNumber);
  EXPECT_EQ(byNumber->userId, std::optional<std::string>("10094"));
  EXPECT_TRUE(byNumber->isFriend());
}

TEST_F(CoreDataIMTest, FriendsAreFoundByTheNameTheUserSeesExactly) {
  auto withMobile = user("1", "Alice", "tom cat");
  withMobile->mobile_no = "13800000000";
  im_.insertUsers({withMobile, user("2", "Bob")});
  // ids is nullopt where the search must give no list at all, and an empty list where it ran and
  // matched nothing; the two are different answers.
  const struct {
    std::string text;
    std::optional<std::vector<std::string>> ids;
  } cases[] = {
      {"cat", std::vector<std::string>{"1"}},
      {"CAT", std::vector<std::string>{}},  // case counts
      {"Bob", std::vector<std::string>{"2"}},
      {"Alice", std::vector<std::string>{}},  // the remark hides the nick name
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = im_.findAllUsersByName(c.text);
    // Stops the test on a mismatch, so that c.ids is not dereferenced below when it is empty.
    ASSERT_EQ(found.has_value(), c.ids.has_value()) << c.text;
    if (found) { EXPECT_EQ(fields(*found, [](auto& u) { return *u.userId; }), *c.ids) << c.text; }
  }
  EXPECT_EQ(*im_.findUserByMobile("13800000000")->userId, "1");
  EXPECT_EQ(im_.findUserByMobile(""), nullptr);
}

TEST_F(CoreDataIMTest, GroupsAreOverwrittenByEveryInsert) {
  auto group = std::make_shared<ZUGroupModel>();
  group->groupId = "g1";
  group->groupName = "价值投资";
  group->isTop = true;
  im_.insertGroups({group});
  // The same model object is changed and inserted again. The size of 1 checked further down shows
  // that the second insert found the row by group id instead of adding another.
  group->groupName = "价值投资群";
  group->tradeSubcription = true;
  im_.insertGroups({group});
  auto stored = im_.findGroupByID("g1");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored->groupName, "价值投资群");
  EXPECT_TRUE(stored->isTop);
  EXPECT_TRUE(stored->tradeSubcription);
  EXPECT_EQ(im_.findAllGroup().size(), 1u);

  auto nameless = std::make_shared<ZUGroupModel>();
  // Without an id there is no key to look up, so the insert is dropped and the delete finds
  // nothing and returns false.
  im_.insertGroup(nameless);
  EXPECT_FALSE(im_.deleteGroup(nameless));
  EXPECT_EQ(im_.findAllGroup().size(), 1u) << "a group without id is not stored";
  EXPECT_TRUE(im_.deleteGroup(stored));
  EXPECT_EQ(im_.findGroupByID("g1"), nullptr);
}

TEST_F(CoreDataIMTest, MembersAreKeyedByGroupAndUserAndOrderedByJoinTimeThenName) {
  // User "1" is in both groups, so a lookup by user id alone would mix up the two rows. In g1,
  // carl joined at 1 and the others tie at 5, which leaves their order to the name.
  im_.insertMembers({member("g1", "1", "bob", 5), member("g1", "2", "Alice", 5), member("g1", "3", "carl", 1),
                     member("g2", "1", "bob", 0)});
  im_.insertMember(member("g1", "1", "Bobby", 5));
  auto members = im_.findMembersByGroupId("g1");
  ASSERT_TRUE(members.has_value());
  EXPECT_EQ(fields(*members, [](auto& m) { return *m.uName; }), (std::vector<std::string>{"carl", "Alice", "Bobby"}));
  // findMember takes the user id first and the group id second, the reverse of the row lookup
  // findMembersByGroupId. Both are strings, so swapping them still compiles.
  EXPECT_EQ(*im_.findMember("1", "g2")->uName, "bob");
  EXPECT_EQ(im_.findMember("", "g2"), nullptr);
  EXPECT_FALSE(im_.findMembersByGroupId("").has_value());

  im_.deleteMembersInGroup("g1");
  // A known but emptied group gives an empty list, unlike the empty id above, which gives nullopt.
  EXPECT_TRUE(im_.findMembersByGroupId("g1")->empty());
  EXPECT_EQ(im_.findMembersByGroupId("g2")->size(), 1u);
}

TEST_F(CoreDataIMTest, ContactsKeepOrClearTheirStatusAsAsked) {
  im_.insertContacts({contact("2", "王", "1"), contact("1", "李", "2")});
  // Contact "2" is stored, so it takes the new name and keeps status "1". Contact "3" is new, and
  // its "9" is not stored, as this call does not take a status from the model.
  im_.insertContactsWithoutStatus({contact("2", "王五", std::nullopt), contact("3", "张", "9")});
  auto all = im_.findAllContacts();
  EXPECT_EQ(fields(all, [](auto& c) { return *c.recordId + ":" + *c.name + ":" + c.status.value_or("-"); }),
            (std::vector<std::string>{"1:李:2", "2:王五:1", "3:张:-"}));
  im_.insertContacts({contact("2", "王五", std::nullopt)});
  // Index 1 is record "2", since the list is sorted by record id.
  EXPECT_FALSE(im_.findAllContacts()[1]->status.has_value()) << "a status the server dropped is cleared";
}

TEST_F(CoreDataIMTest, AModelOfTheWrongClassChangesNothing) {
  auto context = im_.moc();
  ASSERT_NE(context, nullptr);
  auto row = context->insertNewObject(ZUUser::kEntity);
  // Gives the row a known value, so that a copy which went ahead with the group model would show
  // as a change.
  row->setString("user_id", "5");
  ZUGroupModel group;
  group.groupId = "g9";
  // Has to exist before the copy, because it is the copy that logs the refusal.
  tavi::ScopedLogCapture log;
  ZUUser::copyDataFrom(*row, group);
  EXPECT_EQ(*row->stringValue("user_id"), "5");
  EXPECT_TRUE(log.contains(kZUCoreDataWrongModelText));
}

// A copy stores every text of the model, the ones it lacks as none; an update over the same user
// keeps what the model lacks. Both take the relation and do-not-disturb.
TEST_F(CoreDataIMTest, ACopyTakesEveryTextAndAnUpdateKeepsWhatTheModelLacks) {
  auto context = im_.moc();
  ASSERT_NE(context, nullptr);
  auto row = context->insertNewObject(ZUUser::kEntity);
  ZUUserModel full;
  full.userId = "7";
  full.portraitUri = "http://a/7.png";
  full.setName("老王");
  full.mobile_no = "13800000007";
  full.device_token = "dt";
  full.note = "同事";
  full.zephcloud_token = "zc";
  full.user_profile = "短线";
  full.user_subscribe_status = "1";
  full.relationStatus = ZUUserModel::kRelationConversationOnly;
  full.tag_msg_DND = true;
  // Maps each text attribute of the row to the value set above. The checks below loop over it, so
  // a new text attribute needs an entry here to be covered.
  const std::map<std::string, std::string> texts = {
      {"user_id", "7"},
      {"user_avatar", "http://a/7.png"},
      {"nick_name", "老王"},
      {"mobile_no", "13800000007"},
      {"device_token", "dt"},
      {"note", "同事"},
      {"zephcloud_token", "zc"},
      {"user_profile", "短线"},
      {"user_subscribe_status", "1"},
  };
  ZUUser::copyDataFrom(*row, full);
  for (const auto& [key, value] : texts) EXPECT_EQ(row->stringValue(key), std::optional<std::string>(value)) << key;
  EXPECT_EQ(row->int32Value("relationStatus"), ZUUserModel::kRelationConversationOnly);
  EXPECT_TRUE(row->boolValue("tag_msg_DND"));

  ZUUserModel greeting;  // a greeting's id and name only, from a friend
  greeting.userId = "7";
  greeting.setName("王哥");
  ZUUser::updateDataFrom(*row, greeting);
  // The greeting has no remark, so its name also becomes the note and replaces "同事". The id is
  // equal on both sides, and the other six texts must be untouched.
  for (const auto& [key, value] : texts) {
    const std::string kept = key == "nick_name" || key == "note" ? "王哥" : value;
    EXPECT_EQ(row->stringValue(key), std::optional<std::string>(kept)) << key;
  }
  // The greeting's default relation and do-not-disturb replace the values stored before, since an
  // update has no way to see these two as lacking.
  EXPECT_EQ(row->int32Value("relationStatus"), 0);
  EXPECT_FALSE(row->boolValue("tag_msg_DND"));

  // The same greeting as a copy: only its id, name and note remain, and the six texts the update
  // had kept become none.
  ZUUser::copyDataFrom(*row, greeting);
  for (const auto& [key, value] : texts) {
    const bool held = key == "user_id" || key == "nick_name" || key == "note";
    EXPECT_EQ(row->stringValue(key).has_value(), held) << key;
  }
}

TEST_F(CoreDataIMTest, WithoutAStoreFindsFindNothingAndWritesAreDropped) {
  // The leading point makes the name invalid. The fixture's open store is dropped before the name
  // is checked, so the calls below run with no store instead of reaching the old one.
  ZUCoreDataManager::manager().initializeWithStoreFileName("../x");
  im_.insertUesr(user("1", "a"));
  EXPECT_TRUE(im_.findAllUsers().empty());
  EXPECT_FALSE(im_.deleteUserById("1"));
  EXPECT_EQ(im_.findGroupByID("g"), nullptr);
}

}  // namespace

namespace {

TEST(ZUUserModelTest, AServerRecordBecomesAFriendOfTheNameTheUserSees) {
  using Json = nlohmann::ordered_json;
  struct Case {
    const char* name;
    Json record;
    std::optional<std::string> id, nick, note, avatar;
  };
  // An expected nullopt means the model must lack the field, which differs from an empty text. The
  // array case still yields a model, with every text none and not even the default name.
  const Case cases[] = {
      {"numbers as text, the remark as note",
       Json{{"user_id", 10090}, {"nick_name", "小鹿"}, {"friend_remark", "鹿"}, {"user_avatar", "http://a/1.png"}},
       "10090", "小鹿", "鹿", "http://a/1.png"},
      {"an empty remark: the name", Json{{"user_id", "7"}, {"nick_name", "七"}, {"friend_remark", ""}}, "7", "七", "七",
       std::nullopt},
      {"no name: the default picture's name", Json{{"user_id", 8}}, "8", "icon_avatar_default", "icon_avatar_default",
       std::nullopt},
      {"null and objects are none", Json{{"user_id", nullptr}, {"nick_name", Json::object()}}, std::nullopt,
       "icon_avatar_default", "icon_avatar_default", std::nullopt},
      {"not a record", Json::array({1, 2}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = ZUUserModel::initWithUserInfo(c.record);
    EXPECT_EQ(model->userId, c.id);
    EXPECT_EQ(model->storedName(), c.nick);
    EXPECT_EQ(model->note, c.note);
    EXPECT_EQ(model->portraitUri, c.avatar);
    EXPECT_EQ(model->relationStatus, 0);
    EXPECT_FALSE(model->tag_msg_DND);
  }
}

}  // namespace
