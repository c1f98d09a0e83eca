/*
 * Builds the contact row in code, registers that builder under the cell's nib name, and fills the
 * row from a contact and its state entry. The builder hands its views to the cell's fields;
 * displayCellWithModel then goes through showButton or showStatus, which decide which right-hand
 * view is visible. A tap passes through the cell to its weakly held delegate, together with the
 * contact last displayed. The builder's frames are only a start: layoutSubviews refits them to the
 * real width.
 */
#include "friends/zu_contact_table_view_cell.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"
#include "app/uiview_shadow.h"
#include "app/zu_im_models.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"

namespace {

constexpr CGFloat kWidth = 375;
namespace zu_contact_table_view_cell {
constexpr CGFloat kHeight = 58;
const UIColor kGrey74(74.0 / 255, 74.0 / 255, 74.0 / 255, 1);

std::shared_ptr<UILabel> label(CGRect frame, CGFloat size, const UIColor& colour) {
  auto made = std::make_shared<UILabel>(frame);
  made->setFont(UIFont::fontWithName("PingFangSC-Regular", size));
  made->setTextColor(colour);
  return made;
}

std::vector<std::shared_ptr<tavi::Object>> buildCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUContactTableViewCell>(UITableViewCellStyle::Default, "contact cell");
  cell->setFrame(CGRectMake(0, 0, kWidth, kHeight));
  auto avatar = std::make_shared<UIImageView>(CGRectMake(14, 11, 36, 36));
  avatar->setImage(UIImage::imageNamed("icon_avatar_default"));
  // Half of the 36-point side, which makes the picture a circle; the clipping below is what cuts
  // the image to it.
  avatar->layer().setCornerRadius(18);
  avatar->setClipsToBounds(true);
  auto name = label(CGRectMake(62, 9, 200, 22), 15, UIColor(51.0 / 255, 51.0 / 255, 51.0 / 255, 1));
  auto account = label(CGRectMake(62, 31, 200, 18), 12, UIColor(153.0 / 255, 153.0 / 255, 153.0 / 255, 1));
  auto status = label(CGRectMake(kWidth - 15 - 80, 0, 80, kHeight), 13, UIColor(153.0 / 255, 153.0 / 255, 153.0 / 255, 1));
  status->setTextAlignment(NSTextAlignment::Right);
  auto button = tavi::makeUI<UIButton>(CGRectMake(kWidth - 15 - 64, 14, 64, 30));
  button->setTitle("添加", UIControlStateNormal);
  // Both titles are set once and tied to the button's state, so showButton switches the wording
  // merely by selecting or deselecting it.
  button->setTitle("邀请", UIControlStateSelected);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->setTitleColor(kGrey74, UIControlStateSelected);
  button->titleLabel()->setFont(UIFont::fontWithName("PingFangSC-Regular", 13));
  UIViewShadow::addDefaultBorderWithColor(*button, kGrey74, 15);
  button->addTarget(cell, &ZUContactTableViewCell::actionButtonTapped, UIControlEventTouchUpInside);
  for (const std::shared_ptr<UIView>& view : std::vector<std::shared_ptr<UIView>>{avatar, name, account, status, button}) {
    cell->contentView()->addSubview(view);
  }
  // displayCellWithModel uses these fields without a null check, so they must be set before the
  // cell is filled.
  cell->portraitImageView = avatar;
  cell->nameLabel = name;
  cell->taviAccountLabel = account;
  cell->statusLabel = status;
  cell->actionButton = button;
  return {cell};
}
}  // namespace zu_contact_table_view_cell

// Sets the hidden flag of both views, as showStatus does, so a reused row keeps nothing of its
// previous state.
void showButton(ZUContactTableViewCell& cell, bool invite) {
  cell.statusLabel->setHidden(true);
  cell.actionButton->setHidden(false);
  cell.actionButton->setSelected(invite);
  cell.actionButton->setBackgroundColor(invite ? UIColor::whiteColor() : zu_contact_table_view_cell::kGrey74);
}

void showStatus(ZUContactTableViewCell& cell, const char* text) {
  cell.actionButton->setHidden(true);
  cell.statusLabel->setHidden(false);
  cell.statusLabel->setText(text);
}

}  // namespace

void registerContactCellNib() {
  tavi::InterfaceBuilder::registerNib(ZUContactTableViewCell::kNib, zu_contact_table_view_cell::buildCell);
}

void ZUContactTableViewCell::displayCellWithModel(const ZUContactModel& contact, const nlohmann::ordered_json* statusInfo) {
  // A copy, so the row can pass the contact on after the caller's object has gone.
  dataModel = std::make_shared<ZUContactModel>(contact);
  nameLabel->setText(contact.name.value_or(""));
  const bool known = statusInfo && statusInfo->is_object();
  // A null "user_id" counts as absent: the contact is then no user, and the row shows the number
  // with the invite button.
  const bool registered = known && statusInfo->contains("user_id") && !statusInfo->at("user_id").is_null();
  if (!registered) {
    taviAccountLabel->setText(known ? tavi::stringValue(*statusInfo, "mobile_no") : "");
    showButton(*this, true);
    return;
  }
  taviAccountLabel->setText("塔维号：" + tavi::stringValue(*statusInfo, "nick_name"));
  // A user without a friend state gets the add button.
  if (!statusInfo->contains("friend_status") || statusInfo->at("friend_status").is_null()) {
    showButton(*this, false);
    return;
  }
  const long long state = tavi::integerValue(*statusInfo, "friend_status");
  if (state == 1) return showStatus(*this, "已添加");
  if (state == 2) return showStatus(*this, "等待验证");
  // States 1 and 2 have returned by now: 0 or less gives the invite look, 3 or more the add look.
  showButton(*this, state <= 0);
}

void ZUContactTableViewCell::changeStatusToWarting() { showStatus(*this, "等待验证"); }

void ZUContactTableViewCell::actionButtonTapped() {
  // Locking keeps the delegate alive during the call; if it has gone, the tap does nothing.
  auto delegate = cellDelegate_.lock();
  if (delegate && actionButton) delegate->contactCellButtonDidTaped(*this, *actionButton, dataModel);
}

void ZUContactTableViewCell::layoutSubviews() {
  // The base class lays out first, since the content view's bounds are read right after.
  UITableViewCell::layoutSubviews();
  const CGSize content = contentView()->bounds().size;
  const CGFloat right = content.width - 15;
  if (statusLabel) statusLabel->setFrame(CGRectMake(right - 80, 0, 80, content.height));
  // Centres the button: in a row 58 high, (58 - 30) / 2 = 14, the builder's own offset.
  if (actionButton) actionButton->setFrame(CGRectMake(right - 64, (content.height - 30) / 2, 64, 30));
  // The texts stop before whichever of the two is shown.
  const CGFloat textEnd = right - 80 - 8;
  // The state's 80 points are reserved even when the narrower button shows. With a content width
  // of 375, right is 360 and textEnd 272, so a label at x 62 becomes 210 wide; the lower bound of
  // 0 keeps a very narrow row from giving a negative width.
  for (const auto& label : {nameLabel, taviAccountLabel}) {
    if (!label) continue;
    const CGRect f = label->frame();
    label->setFrame(CGRectMake(f.origin.x, f.origin.y, std::max<CGFloat>(0, textEnd - f.origin.x), f.size.height));
  }
}
