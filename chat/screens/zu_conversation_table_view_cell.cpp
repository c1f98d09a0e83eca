/*
 * Builds and fills the chat row with avatar, name, digest, time and unread count. Loading a cell
 * registers its interface first, and the content view owns the views, so a filling step locks its
 * handle and passes over a missing view. A row is filled either from a conversation model or from
 * a JSON search hit, which hides time, mark and count. Both raise a shared display number; the
 * model path also asks the chat client for the notification status, and an answer that returns
 * with an older number is dropped.
 */
#include "chat/screens/zu_conversation_table_view_cell.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/nsstring_addition.h"
#include "app/uilabel_size.h"
#include "app/zu_im_models.h"
#include "chat/app/zu_app_messages.h"
#include "chat/app/zu_group_avatar_manager.h"
#include "chat/client/zc_im_client.h"
#include "platform/foundation/text.h"
#include "chat/messages/zc_media_contents.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

namespace zu_conversation_table_view_cell {
constexpr const char* kTag = "ZUConversationTableViewCell";

UIColor grey(double level) { return UIColor(level / 255, level / 255, level / 255, 1); }
}  // namespace zu_conversation_table_view_cell
const UIColor kUnreadOn(255.0 / 255, 77.0 / 255, 85.0 / 255, 1);
const UIColor kPinned = zu_conversation_table_view_cell::grey(244);

// Searching backwards from position 0 can only match at the start, which makes this a prefix test;
// https addresses pass as well, and a missing text fails.
bool beginsWithHttp(const std::optional<std::string>& text) { return text && text->rfind("http", 0) == 0; }

// The subscription mark stands 6 points after the name's text, at most just past the name's label.
void placeAfterName(const UILabel& name, UIView& mark) {
  const CGRect label = name.frame();
  const CGFloat text = UILabelSize::sizeofString(name.text(), name.font()).width;
  CGRect frame = mark.frame();
  // On a screen 375 wide the name label runs from 74 to 265. A text 60 wide puts the mark at 74 +
  // 60 + 6 = 140; one 200 wide would give 280 and is held at 267.
  frame.origin.x = std::min(label.origin.x + text + 6, CGRectGetMaxX(label) + 2);
  mark.setFrame(frame);
}

}  // namespace

// ---- The interface file: avatar left, name and time on the first line, digest and unread count on
// the second, the subscription mark after the name.

void ZUConversationTableViewCell::registerNib() {
  if (tavi::InterfaceBuilder::hasNib(kNibName)) return;
  tavi::InterfaceBuilder::registerNib(kNibName, [](const std::shared_ptr<UIResponder>&) {
    // Read when the builder runs, not at registration, so a cell follows the screen width of that
    // moment.
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto cell = tavi::makeUI<ZUConversationTableViewCell>(UITableViewCellStyle::Default, "conversation cell");
    cell->setFrame(CGRectMake(0, 0, w, kHeight));
    auto content = cell->contentView();
    auto avatar = tavi::makeUI<UIImageView>(CGRectMake(12, 10, 50, 50));
    auto name = tavi::makeUI<UILabel>(CGRectMake(74, 13, w - 74 - 110, 22));
    name->setFont(UIFont::fontWithName("PingFangSC-Regular", 16));
    name->setTextColor(zu_conversation_table_view_cell::grey(51));
    // Only a starting place: displaying a model moves the mark once the name is known.
    auto focus = tavi::makeUI<UIImageView>(CGRectMake(w - 108, 17, 14, 14));
    focus->setImage(UIImage::imageNamed("icon_focus"));
    auto message = tavi::makeUI<UILabel>(CGRectMake(74, 39, w - 74 - 44, 20));
    message->setFont(UIFont::fontWithName("PingFangSC-Regular", 13));
    message->setTextColor(zu_conversation_table_view_cell::grey(135));
    auto time = tavi::makeUI<UILabel>(CGRectMake(w - 92, 13, 80, 18));
    time->setFont(UIFont::fontWithName("PingFangSC-Regular", 11));
    time->setTextColor(zu_conversation_table_view_cell::grey(155));
    time->setTextAlignment(NSTextAlignment::Right);
    auto circle = tavi::makeUI<UIButton>(CGRectMake(w - 34, 39, 22, 18));
    circle->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    circle->titleLabel()->setFont(UIFont::systemFontOfSize(11));
    circle->layer().setCornerRadius(9);
    circle->setClipsToBounds(true);
    // A button would otherwise take the touch; with this off it goes to the row beneath.
    circle->setUserInteractionEnabled(false);
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{avatar, name, focus, message, time, circle}) {
      content->addSubview(view);
    }
    cell->portraintImageView = avatar;
    cell->nameLabel = name;
    cell->focusView = focus;
    cell->messageLabel = message;
    cell->timeLabel = time;
    cell->circleBtn = circle;
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
}

std::shared_ptr<ZUConversationTableViewCell> ZUConversationTableViewCell::create() {
  registerNib();
  return tavi::InterfaceBuilder::loadObject<ZUConversationTableViewCell>(kNibName);
}

void ZUConversationTableViewCell::awakeFromNib() {
  ZCConversationBaseCell::awakeFromNib();
  if (auto avatar = portraintImageView.lock()) {
    // Half of the 50 point avatar, which makes it a circle; the clipping cuts the picture to that
    // shape.
    avatar->layer().setCornerRadius(25);
    avatar->setClipsToBounds(true);
  }
}

// ---- Display

void ZUConversationTableViewCell::displayCellWithModel(const std::shared_ptr<ZCConversationModel>& model) {
  if (!model) return;
  setDataModel(model);
  // Marks what the cell shows from here on; the status request below captures this number.
  ++displayGeneration_;
  customMessageSummaryWithModel(*model);
  auto name = nameLabel.lock();
  auto avatar = portraintImageView.lock();
  auto focus = focusView.lock();
  if (model->extend) {
    const bool groupRow = model->conversationType == 3;
    const bool privateRow = model->conversationType == 1;
    if (groupRow || privateRow) setBackgroundColor(model->isTop ? kPinned : UIColor::whiteColor());
    // The class of the extend object and the conversation type must agree before a branch fills
    // the row, so a group object in a private chat is not shown as a group.
    if (auto group = std::dynamic_pointer_cast<ZUGroupModel>(model->extend); group && groupRow) {
      if (name) name->setText(group->groupName.value_or(""));
      if (focus) focus->setHidden(true);
      if (avatar) {
        if (beginsWithHttp(group->portraitUri)) {
          tavi::setImageWithURL(avatar, ZUGroupAvatarManager::portraitUriWithString(group->portraitUri), nullptr);
        } else {
          tavi::setImageWithoutURL(avatar, UIImage::imageNamed("groupDefaultPortrait"));
        }
      }
    } else if (auto user = std::dynamic_pointer_cast<ZUUserModel>(model->extend); user && privateRow) {
      if (name) name->setText(userNickName(*user));
      if (focus) focus->setHidden(!tavi::boolValueOf(user->user_subscribe_status.value_or("")));
      if (avatar) {
        if (beginsWithHttp(user->portraitUri)) {
          tavi::setImageWithURL(avatar, ZUGroupAvatarManager::portraitUriWithString(user->portraitUri), nullptr);
        } else {
          // A portrait that is no web address is taken as the name of a bundled image here,
          // whereas a group in that case gets a fixed default.
          tavi::setImageWithoutURL(avatar, UIImage::imageNamed(user->portraitUri.value_or("")));
        }
      }
    }
  } else {
    if (name) name->setText(kNoExtendName);
    if (avatar) tavi::setImageWithoutURL(avatar, UIImage::imageNamed("icon_avatar_default"));
  }
  // Runs after the name is set, because the place is measured from the new text.
  if (name && focus) placeAfterName(*name, *focus);
  if (auto time = timeLabel.lock()) {
    time->setHidden(false);
    // Thousandths are cut off before formatting: 1700000000001 becomes 1700000000.
    time->setText(NSStringAddition::convertTime(model->receivedTime / 1000));
  }
  if (auto circle = circleBtn.lock()) {
    // Hidden first, since a reused cell may still show the count of its last row.
    circle->setHidden(true);
    if (model->unreadMessageCount > 0) {
      circle->setHidden(false);
      circle->setTitle(tavi::format("%ld", static_cast<long>(model->unreadMessageCount)), UIControlStateNormal);
    }
  }

  // The request holds the cell weakly, so a slow answer neither keeps it alive nor touches a
  // destroyed one. The answer hops to the main thread before the view changes, and a failed
  // request leaves the count's colour as it is.
  std::weak_ptr<ZUConversationTableViewCell> weak = sharedAs<ZUConversationTableViewCell>();
  const uint64_t generation = displayGeneration_;
  ZCIMClient::sharedZCIMClient().getConversationNotificationStatus(
      model->conversationType, model->targetId,
      [weak, generation](int32_t status) {
        if (status == 0) TAVI_LOG(Info, zu_conversation_table_view_cell::kTag, "免打扰");
        const bool on = status != 0;
        tavi::dispatchMain([weak, generation, on] {
          auto cell = weak.lock();
          // The cell has been reused for another row since it asked.
          if (!cell || cell->displayGeneration_ != generation) return;
          cell->updateTipSpotByUnreadNotiStatus(on);
        });
      },
      [](int32_t) {});
}

void ZUConversationTableViewCell::displayCellWithInfo(const nlohmann::ordered_json& info) {
  // Also voids a status answer still on its way from an earlier display of this cell by model.
  ++displayGeneration_;
  if (auto name = nameLabel.lock()) {
    const bool hasUser = tavi::jsonFind(info, "userName") != nullptr;
    name->setText(tavi::stringValue(info, hasUser ? "userName" : "groupName"));
  }
  if (auto message = messageLabel.lock()) {
    const int64_t count = tavi::integerValue(info, "count");
    // A single hit shows the message text on one line; 3 hits show "3条记录".
    message->setText(count < 2 ? tavi::oneLine(tavi::stringValue(info, "content"))
                               : tavi::format("%d条记录", static_cast<int>(count)));
  }
  if (auto avatar = portraintImageView.lock()) {
    tavi::setImageWithURL(avatar, tavi::stringValue(info, "avatar"), UIImage::imageNamed("icon_avatar_default"));
  }
  if (auto time = timeLabel.lock()) time->setHidden(true);
  if (auto focus = focusView.lock()) focus->setHidden(true);
  if (auto circle = circleBtn.lock()) circle->setHidden(true);
}

// Turns a message into digest text: ZCTextMessage and ZUAcceptMessage give their own words, the
// other known kinds a fixed label in brackets. Null gives an empty string, and a kind that no cast
// recognises ends at the last line.
std::string ZUConversationTableViewCell::messageSummary(const ZCMessageContent* content) {
  if (!content) return "";
  if (auto text = dynamic_cast<const ZCTextMessage*>(content)) return text->content.value_or("");
  if (dynamic_cast<const ZCImageMessage*>(content)) return "[图片]";
  if (dynamic_cast<const ZCVoiceMessage*>(content)) return "[语音消息]";
  if (dynamic_cast<const ZUTradeDynamicMessage*>(content)) return "[交易动态]";
  if (dynamic_cast<const ZUInquireMessage*>(content)) return "[打听信息]";
  if (dynamic_cast<const ZURecommendFriendMessage*>(content)) return "[好友推荐]";
  if (dynamic_cast<const ZUStockMessage*>(content)) return "[股票分享]";
  // The row says "[资讯分享]" where the conversation digest says "[资讯推荐]": both are kept.
  if (auto info = dynamic_cast<const ZUInfomationMessage*>(content)) {
    return info->title == std::string(ZUInfomationMessage::kMatchWordTitle) ? "[塔维口令]" : "[资讯分享]";
  }
  if (auto accept = dynamic_cast<const ZUAcceptMessage*>(content)) return accept->message.value_or("");
  return "[未知消息]";
}

void ZUConversationTableViewCell::customMessageSummaryWithModel(const ZCConversationModel& model) {
  auto label = messageLabel.lock();
  if (!label) return;
  // The digest is set even when there is a draft, which then replaces it; without a draft it
  // stays.
  label->setText(tavi::oneLine(messageSummary(model.lastestMessage.get())));
  if (model.draft.empty()) return;
  NSAttributedString text(std::string(kDraftPrefix) + tavi::oneLine(model.draft));
  TextAttributes red;
  red.foregroundColor = UIColor::redColor();
  // The range counts UTF-16 units, not bytes, so a common Chinese character is one unit here
  // though it takes three bytes in UTF-8.
  text.addAttributes(red, tavi::Utf16Range{0, 4});
  label->setAttributedText(text);
}

std::string ZUConversationTableViewCell::userNickName(const ZUUserModel& user) {
  // The note, when there is one, wins over the user's own name.
  return user.note ? *user.note : user.name();
}

void ZUConversationTableViewCell::updateTipSpotByUnreadNotiStatus(bool notificationsOn) {
  if (auto circle = circleBtn.lock())
    circle->setBackgroundColor(notificationsOn ? kUnreadOn : zu_conversation_table_view_cell::grey(155));
}
