// The conversation row as a person reads it: the digest of each kind of latest message, the draft in
// red, the unread count, the pinned background, a row without a known party, the search-hit mode,
// and the notification colour belonging only to the row that asked for it.
#include "chat/screens/zu_conversation_table_view_cell.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/zu_im_models.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_notification_contents.h"
#include "chat/app/zu_app_messages.h"
#include "peers/http/picture_server_testing.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "app/uilabel_size.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/label.h"

namespace zu_conversation_table_view_cell_test {

// Builds the row model the tests start from. Type 1 gets the target "10087", the first argument
// friend_ is built with, and type 3 gets "g1", the id of the groups made below. Either pointer may
// be null: no latest message, or no known party. Draft, unread count and pinning keep the model's
// defaults, so a test that needs them sets them afterwards.
std::shared_ptr<ZCConversationModel> row(std::shared_ptr<ZCMessageContent> latest, std::shared_ptr<tavi::Object> extend,
                                         uint64_t type = 1) {
  auto model = std::make_shared<ZCConversationModel>();
  model->conversationModelType = ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION;
  model->conversationType = type;
  model->targetId = type == 3 ? "g1" : "10087";
  model->lastestMessage = std::move(latest);
  model->extend = std::move(extend);
  model->receivedTime = 1700000000123;
  return model;
}

// T appears only inside std::function, so callers name it and may pass a generic lambda. The check
// before the call matters: calling an empty std::function throws.
template <class T>
std::shared_ptr<T> content(const std::function<void(T&)>& fill = {}) {
  auto made = std::make_shared<T>();
  if (fill) fill(*made);
  return made;
}

class ConversationCellTest : public ::testing::Test {
 protected:
  // Declared first because members are built in this order: the app surroundings exist before the
  // cell is created and outlive it on destruction.
  tavi::testing_support::AppFixture fixture_;
  std::shared_ptr<ZUConversationTableViewCell> cell_ = ZUConversationTableViewCell::create();
  // The third argument is the name of a bundled image, not an address, so showing this friend
  // starts no picture download. Each test has its own fixture object, so changes made to friend_
  // in one test never reach another.
  std::shared_ptr<ZUUserModel> friend_ = std::make_shared<ZUUserModel>("10087", "股友", "icon_avatar_default");
};

TEST_F(ConversationCellTest, TheDigestNamesEachKindOfLatestMessage) {
  struct Case {
    std::shared_ptr<ZCMessageContent> latest;
    std::string shown;
  };
  // Most digests depend on the type alone, hence the unfilled contents. An article is the
  // exception: its title decides between "[塔维口令]" and "[资讯分享]". A type without a digest of its own
  // reads "[未知消息]", while no message at all reads as empty text.
  const Case cases[] = {
      {content<ZCTextMessage>([](auto& m) { m.content = "收盘了"; }), "收盘了"},
      {content<ZCImageMessage>(), "[图片]"},
      {content<ZCVoiceMessage>(), "[语音消息]"},
      {content<ZUTradeDynamicMessage>(), "[交易动态]"},
      {content<ZUInquireMessage>(), "[打听信息]"},
      {content<ZURecommendFriendMessage>(), "[好友推荐]"},
      {content<ZUStockMessage>(), "[股票分享]"},
      {content<ZUInfomationMessage>([](auto& m) { m.title = "和身边的朋友一起炒股"; }), "[塔维口令]"},
      {content<ZUInfomationMessage>([](auto& m) { m.title = "早盘综述"; }), "[资讯分享]"},
      {content<ZUAcceptMessage>([](auto& m) { m.message = "我们已经是好塔维了"; }), "我们已经是好塔维了"},
      {content<ZCCommandNotificationMessage>(), "[未知消息]"},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    // One cell takes all the cases in turn, so each display must replace what the one before left;
    // the final null message has to clear "[未知消息]".
    cell_->displayCellWithModel(row(c.latest, friend_));
    EXPECT_EQ(cell_->messageLabel.lock()->text(), c.shown);
    // Only a draft uses attributed text; an ordinary digest must be set as plain text.
    EXPECT_FALSE(cell_->messageLabel.lock()->attributedText()) << c.shown;
  }
}

TEST_F(ConversationCellTest, ADraftShowsInRedWhateverTheLatestMessageIs) {
  // The picture message would read "[图片]" by itself, so the expected text can come only from the
  // draft.
  auto model = row(content<ZCImageMessage>(), friend_);
  model->draft = "明天见";
  cell_->displayCellWithModel(model);
  const auto& text = cell_->messageLabel.lock()->attributedText();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->string(), "[草稿]明天见");
  EXPECT_EQ(text->attributesAtIndex(0).foregroundColor, UIColor::redColor());
  // Indexes count characters, not bytes: "[草稿]" takes 0 to 3, so 3 is the closing bracket, the
  // last red one, and 4 is the first character of "明天见".
  EXPECT_EQ(text->attributesAtIndex(3).foregroundColor, UIColor::redColor());
  EXPECT_FALSE(text->attributesAtIndex(4).foregroundColor) << "the draft itself keeps the label's colour";
}

// What a row reads for a text typed over several lines, as the latest message, as the draft and as
// a search hit: the line as drawn, not merely the text handed to the label, since a one-line label
// stops at the first break (and shows only "…" for a text that begins with one).
TEST_F(ConversationCellTest, TextsOverSeveralLinesReadOnOneLine) {
  struct Case {
    const char* typed;
    const char* read;
  };
  // The rule behind the table: a run of blanks that contains a break becomes one space, so " \n "
  // reads " ", and vanishes at either end of the text. A run without a break stays as typed, which
  // is why the two leading spaces of the last case survive. "\r\n", a lone "\r" and U+2028 count
  // as breaks, and joined emoji must come through whole.
  const Case cases[] = {
      {"第一行\n第二行", "第一行 第二行"},
      {"\n开头就换行", "开头就换行"},
      {"\n\n  开头两行空", "开头两行空"},
      {"结尾换行\n", "结尾换行"},
      {"中间\n\n\n空了几行", "中间 空了几行"},
      {"空格 \n 挨着换行", "空格 挨着换行"},
      {"回车\r\n换行", "回车 换行"},
      {"只有回车\r另一行", "只有回车 另一行"},
      {"分隔\u2028符", "分隔 符"},
      {"\n\r\n\n", ""},
      {"涨停😀\n👍🏽再见👨‍👩‍👧", "涨停😀 👍🏽再见👨‍👩‍👧"},
      {"  前面的空格留着", "  前面的空格留着"},
  };
  tavi::testing_support::atBothPhoneWidths(fixture_.window(), [&](CGFloat) {
    // A new cell for each width, so no text or layout from the other width carries over.
    auto cell = ZUConversationTableViewCell::create();
    auto label = cell->messageLabel.lock();
    // Reads the line as laid out and fails if a second one is drawn. A label without text may have
    // no lines, which is returned as "" so that the breaks-only case can be compared like the
    // others.
    auto shown = [&] {
      const auto lines = label->displayedLines();
      EXPECT_LE(lines.size(), 1u);
      return lines.empty() ? std::string() : lines.front();
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed);
      cell->displayCellWithModel(row(content<ZCTextMessage>([&](auto& m) { m.content = c.typed; }), friend_));
      EXPECT_EQ(shown(), c.read) << "latest message";
      auto drafted = row(content<ZCImageMessage>(), friend_);
      drafted->draft = c.typed;
      cell->displayCellWithModel(drafted);
      // The draft's breaks must be removed before the prefix is joined on: for "\n开头就换行" the break
      // would otherwise sit in the middle and leave a space after "[草稿]". A draft of nothing but
      // breaks still shows the bare prefix.
      EXPECT_EQ(shown(), std::string("[草稿]") + c.read) << "draft";
      ASSERT_TRUE(label->attributedText());
      EXPECT_EQ(label->attributedText()->attributesAtIndex(3).foregroundColor, UIColor::redColor());
      // A count of 1 makes the row show the content itself; a larger one would show the number of
      // records instead.
      cell->displayCellWithInfo({{"userName", "股友"}, {"content", c.typed}, {"count", 1}});
      EXPECT_EQ(shown(), c.read) << "search hit";
    }
  });
}

// However long the text, the row shows its beginning on one line that ends in "…" within the label.
TEST_F(ConversationCellTest, ALongTextOverSeveralLinesIsCutAtTheRowsWidth) {
  std::string typed;
  // Two hundred short lines, each ending in a break, make a text far wider than either phone once
  // joined.
  for (int i = 0; i < 200; ++i) typed += "第" + std::to_string(i) + "行😀\n";
  tavi::testing_support::atBothPhoneWidths(fixture_.window(), [&](CGFloat width) {
    auto cell = ZUConversationTableViewCell::create();
    auto label = cell->messageLabel.lock();
    cell->displayCellWithModel(row(content<ZCTextMessage>([&](auto& m) { m.content = typed; }), friend_));
    const auto lines = label->displayedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines.front().starts_with("第0行😀 第1行😀 第2行")) << lines.front();
    EXPECT_TRUE(lines.front().ends_with(UILabel::kEllipsis)) << lines.front();
    // Measures the drawn line, "…" included, in the label's own font: the cut must leave room for
    // the ellipsis as well.
    EXPECT_LE(UILabelSize::sizeofString(lines.front(), label->font()).width, label->bounds().size.width);
    EXPECT_LE(CGRectGetMaxX(label->frame()), width - 40) << "clear of the unread count";
  });
}

TEST_F(ConversationCellTest, UnreadCountPinnedRowsAndTheParty) {
  struct Case {
    int unread;
    bool pinned;
    bool hidden;
    std::string title;
    UIColor background;
  };
  const UIColor grey244(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);
  // The pinned case stands between two unpinned ones on the same cell, so the white background has
  // to be restored, not merely left alone. 150 shows in full: the count is not capped.
  for (const Case& c : {Case{0, false, true, "", UIColor::whiteColor()}, Case{1, true, false, "1", grey244},
                        Case{150, false, false, "150", UIColor::whiteColor()}}) {
    auto model = row(nullptr, friend_);
    model->unreadMessageCount = c.unread;
    model->isTop = c.pinned;
    cell_->displayCellWithModel(model);
    auto circle = cell_->circleBtn.lock();
    EXPECT_EQ(circle->isHidden(), c.hidden) << c.unread;
    // The title counts only while the button shows; a hidden button may keep an old one.
    if (!c.hidden) { EXPECT_EQ(circle->titleForState(UIControlStateNormal), c.title); }
    EXPECT_EQ(cell_->backgroundColor(), c.background) << c.unread;
    EXPECT_EQ(cell_->nameLabel.lock()->text(), "股友");
  }

  // A subscribed friend shows the mark; a group never does and shows its name.
  friend_->user_subscribe_status = "1";
  cell_->displayCellWithModel(row(nullptr, friend_));
  EXPECT_FALSE(cell_->focusView.lock()->isHidden());
  auto markView = std::dynamic_pointer_cast<UIImageView>(cell_->focusView.lock());
  ASSERT_NE(markView, nullptr);
  auto mark = markView->image();
  ASSERT_NE(mark, nullptr);
  EXPECT_FALSE(mark->isPlaceholder()) << "the mark is in the resources";
  EXPECT_EQ(mark->size(), markView->frame().size) << "drawn for its place";
  // It follows the name, however long: 6 points after a short one, at most just past the name's place.
  auto nameLabel = cell_->nameLabel.lock();
  const CGFloat nameWidth = UILabelSize::sizeofString("股友", nameLabel->font()).width;
  EXPECT_FLOAT_EQ(markView->frame().origin.x, nameLabel->frame().origin.x + nameWidth + 6);
  // The note takes the place of the nickname in the row, so making it long is enough to push the
  // mark to its limit.
  friend_->note = "一个名字很长很长很长很长很长的好友";
  cell_->displayCellWithModel(row(nullptr, friend_));
  EXPECT_FLOAT_EQ(markView->frame().origin.x, CGRectGetMaxX(nameLabel->frame()) + 2);
  friend_->note = std::nullopt;
  auto group = ZUGroupModel::initWithGroupInfo({{"id", "g1"}, {"name", "长线群"}});
  // The group follows a subscribed friend on the same cell, so the mark has to be hidden again
  // rather than just not shown.
  cell_->displayCellWithModel(row(nullptr, group, 3));
  EXPECT_TRUE(cell_->focusView.lock()->isHidden());
  EXPECT_EQ(cell_->nameLabel.lock()->text(), "长线群");

  cell_->displayCellWithModel(row(nullptr, nullptr));
  EXPECT_EQ(cell_->nameLabel.lock()->text(), "你的好友");
}

TEST_F(ConversationCellTest, SearchHitsShowTheTextOrTheNumberOfRecords) {
  struct Case {
    nlohmann::ordered_json hit;
    std::string name, message;
  };
  // One hit shows its text; several show their number and the content is ignored. The count is
  // accepted both as a number and as a string, here 1 and "3".
  const Case cases[] = {
      {{{"userName", "股友"}, {"content", "茅台涨停"}, {"count", 1}}, "股友", "茅台涨停"},
      {{{"groupName", "长线群"}, {"content", "茅台"}, {"count", "3"}}, "长线群", "3条记录"},
  };
  for (const auto& c : cases) {
    cell_->displayCellWithInfo(c.hit);
    EXPECT_EQ(cell_->nameLabel.lock()->text(), c.name);
    EXPECT_EQ(cell_->messageLabel.lock()->text(), c.message);
    EXPECT_TRUE(cell_->timeLabel.lock()->isHidden());
    EXPECT_TRUE(cell_->circleBtn.lock()->isHidden());
    EXPECT_TRUE(cell_->focusView.lock()->isHidden());
  }
}

TEST_F(ConversationCellTest, TheNotificationColourFollowsTheStatus) {
  cell_->updateTipSpotByUnreadNotiStatus(true);
  EXPECT_EQ(cell_->circleBtn.lock()->backgroundColor(), UIColor(255.0 / 255, 77.0 / 255, 85.0 / 255, 1));
  cell_->updateTipSpotByUnreadNotiStatus(false);
  EXPECT_EQ(cell_->circleBtn.lock()->backgroundColor(), UIColor(155.0 / 255, 155.0 / 255, 155.0 / 255, 1));
}

TEST_F(ConversationCellTest, RendersEachRowKind) {
  auto container = tavi::makeUI<UIView>(CGRectMake(0, 0, 375, 70 * 4));
  auto draft = row(content<ZCTextMessage>([](auto& m) { m.content = "x"; }), friend_);
  draft->draft = "明天见";
  draft->unreadMessageCount = 12;
  auto pinned = row(content<ZUStockMessage>(), ZUGroupModel::initWithGroupInfo({{"id", "g1"}, {"name", "长线群"}}), 3);
  pinned->isTop = true;
  pinned->unreadMessageCount = 3;
  const std::shared_ptr<ZCConversationModel> rows[] = {
      row(content<ZCTextMessage>([](auto& m) { m.content = "收盘了"; }), friend_), draft, pinned, row(nullptr, nullptr)};
  CGFloat y = 0;
  for (const auto& model : rows) {
    auto cell = ZUConversationTableViewCell::create();
    cell->displayCellWithModel(model);
    // Sets the colour by hand so that both appear in the picture: the draft's 12 on red for a
    // friend, the pinned group's 3 on grey.
    cell->updateTipSpotByUnreadNotiStatus(model->conversationType == 1);
    cell->setFrame(CGRectMake(0, y, 375, 70));
    container->addSubview(cell);
    y += 70;
  }
  container->setBackgroundColor(UIColor::whiteColor());
  container->layoutIfNeeded();
  // The check is only that the file gets written; how the rows look is left to whoever opens it.
  EXPECT_TRUE(UIViewRenderer::writePNG(*container, tavi::testOutputPath("conversation_rows.png"), 2));
}

// A row is reused for a conversation without a picture while the picture of the one it showed
// before is still downloading: the row keeps its own default picture when that download arrives.
TEST_F(ConversationCellTest, ARowReusedWhileAPictureDownloadsKeepsItsOwnDefaultPicture) {
  tavi::PictureServer pictures;
  struct Case {
    const char* what;
    std::shared_ptr<ZCConversationModel> model;
    const char* defaultImage;
  };
  auto group = ZUGroupModel::initWithGroupInfo({{"id", "g1"}, {"name", "长线群"}});
  group->portraitUri = "groupDefaultPortrait";
  const Case cases[] = {
      {"friend", row(nullptr, friend_), "icon_avatar_default"},
      {"group", row(nullptr, group, 3), "groupDefaultPortrait"},
      {"no stored info", row(nullptr, nullptr), "icon_avatar_default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the memory and the disk cache are emptied, since a cached picture would leave no
    // download running when the row is reused.
    tavi::WebImageCache::shared().clear();
    tavi::WebImageCache::shared().clearDisk();
    // The pointer difference is the case's index, 0 to 2, which gives each case a picture address
    // of its own. It works because c refers into the array.
    auto pictured = std::make_shared<ZUUserModel>("10088", "邻座", pictures.address(std::to_string(&c - cases)));
    auto avatar = cell_->portraintImageView.lock();
    cell_->displayCellWithModel(row(nullptr, pictured));
    // Read before the second display, which gives the view another picture; a non-empty address
    // shows that a web picture was really asked for.
    const std::string picture = tavi::imageURLOfView(*avatar);
    ASSERT_FALSE(picture.empty());
    cell_->displayCellWithModel(c.model);
    // Waits for the first row's picture to reach the cache, which proves the late download did
    // arrive.
    ASSERT_TRUE(tavi::RunLoop::main().runUntil(
        [&] { return tavi::WebImageCache::shared().imageForURL(picture) != nullptr; }, 5.0));
    // Runs what the arrival queued, so a late change of the view would have happened before the
    // check.
    tavi::runPendingTasks();
    // Compares the image objects themselves, so it relies on imageNamed returning the same object
    // for the same name.
    EXPECT_EQ(avatar->image().get(), UIImage::imageNamed(c.defaultImage).get()) << "not the picture of the one shown before";
  }
  // The cache is shared by the whole process, so these pictures are dropped before other tests
  // run.
  tavi::WebImageCache::shared().clear();
}

}  // namespace zu_conversation_table_view_cell_test
