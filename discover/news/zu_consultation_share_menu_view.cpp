/*
 * Builds the four share menu layouts, fits one into an action sheet and turns a tap into the
 * matching callback. registerShareMenuNib has to run before create, which loads from the builder
 * registered there. A button's tag is its position in entries, and actionEntry goes from that
 * position to the entry and on to its block, so entries, entryButtons and entryLabels must keep
 * the same order. indexFor gives the index for create, and creatShareViewMenu presents the result;
 * layoutSubviews then spreads the entries over the width the sheet really has.
 */
#include "discover/news/zu_consultation_share_menu_view.h"

#include <algorithm>

#include "discover/zu_discover_view_kit.h"
#include "platform/ui/alert.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/target_action.h"
#include "platform/ui/view_controller.h"

using namespace discover_kit;

namespace {

using Entry = ZUConsultationShareMenuView::Entry;

struct EntryLook {
  Entry entry;
  const char* image;
  const char* caption;
};

// Each entry used in a layout needs a row here, because the nib builder uses the row it finds
// without testing for none.
constexpr EntryLook kLooks[] = {
    {Entry::WeChat, "icon_share_wechat", "微信好友"},  {Entry::Moments, "icon_share_moments", "朋友圈"},
    {Entry::QQ, "icon_share_qq", "QQ好友"},            {Entry::Weibo, "icon_share_weibo", "新浪微博"},
    {Entry::Friends, "icon_share_friends", "塔维好友"},
};

// The positions in this table are the numbers indexFor returns, so the two change together. An
// index outside 0 to 3 throws std::out_of_range; a negative one turns into a huge size_t first.
const std::vector<Entry>& layout(long index) {
  static const std::vector<std::vector<Entry>> layouts = {
      {Entry::WeChat, Entry::Moments, Entry::QQ, Entry::Weibo, Entry::Friends},
      {Entry::QQ, Entry::Weibo, Entry::Friends},
      {Entry::WeChat, Entry::Moments, Entry::Weibo, Entry::Friends},
      {Entry::Weibo, Entry::Friends},
  };
  return layouts.at(static_cast<size_t>(index));
}

}  // namespace

std::shared_ptr<ZUConsultationShareMenuView> ZUConsultationShareMenuView::create(long index) {
  if (index < 0 || index > 3) return nullptr;
  return tavi::InterfaceBuilder::loadObject<ZUConsultationShareMenuView>("ZUConsultationShareMenuView",
                                                                        static_cast<size_t>(index));
}

long ZUConsultationShareMenuView::indexFor(bool wechatInstalled, bool qqInstalled) {
  if (wechatInstalled && qqInstalled) return 0;
  if (qqInstalled) return 1;
  if (wechatInstalled) return 2;
  return 3;
}

void ZUConsultationShareMenuView::creatShareViewMenu(UIViewController& controller, const std::string& size) {
  const bool all = size == "all";
  auto sheet = UIAlertController::alertControllerWithTitle("", std::string(all ? 12 : 4, '\n'),
                                                           UIAlertControllerStyle::ActionSheet);
  sheet->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
  // The sheet's panel (the overlay's box) is what the line breaks of the message make room in.
  auto overlay = sheet->view();
  auto panel = overlay->subviews().empty() ? overlay : overlay->subviews().back();
  const CGFloat width = panel->bounds().size.width;
  // Five entries take two lines, the second ending at 16 + 110 + 56 + 18 = 200, inside 250; a
  // single line ends at 90, inside 115. Any size other than "all" gets the low form, so it has to
  // agree with the layout loaded.
  setFrame(CGRectMake(0, 0, all ? width : width - 20, all ? 250 : 115));
  panel->addSubview(sharedAs<UIView>());
  // Held weakly: the menu now sits inside this sheet's panel, and an owning pointer back would
  // form a cycle.
  alertVC = sheet;
  controller.presentViewController(sheet, true);
}

void ZUConsultationShareMenuView::actionEntry(UIButton* button) {
  if (!button) return;
  const auto at = static_cast<size_t>(button->tag());
  // A negative tag has become a huge size_t by now, so this one test refuses both ends of the
  // range.
  if (at >= entries.size()) return;
  const std::function<void()>* block = nullptr;
  switch (entries[at]) {
    case Entry::WeChat: block = &weChatButtonActionBlock; break;
    case Entry::Moments: block = &circleOfFriendButtonActionBlock; break;
    case Entry::QQ: block = &shareQQButtonActionBlock; break;
    case Entry::Weibo: block = &microBlogButtonActionBlock; break;
    case Entry::Friends: block = &matchFriendButtonActionBlock; break;
  }
  if (block && *block) (*block)();
}

void ZUConsultationShareMenuView::layoutSubviews() {
  UIView::layoutSubviews();
  // With a width of 355 the step is 88.75 and the first button starts at 19.375. The fifth entry
  // (i = 4) wraps to the same column with y = 126.
  const CGFloat step = bounds().size.width / 4;
  for (size_t i = 0; i < entryButtons.size(); ++i) {
    const CGFloat x = static_cast<CGFloat>(i % 4) * step + (step - 50) / 2;
    const CGFloat y = 16 + static_cast<CGFloat>(i / 4) * 110;
    if (auto button = entryButtons[i].lock()) button->setFrame(CGRectMake(x, y, 50, 50));
    // The caption takes its column, at most 80 points.
    const CGFloat captionWidth = std::min<CGFloat>(80, step);
    if (i < entryLabels.size()) {
      if (auto caption = entryLabels[i].lock()) caption->setFrame(CGRectMake(x + 25 - captionWidth / 2, y + 56, captionWidth, 18));
    }
  }
}

void registerShareMenuNib() {
  tavi::InterfaceBuilder::registerNib("ZUConsultationShareMenuView", [](const std::shared_ptr<UIResponder>&) {
    std::vector<std::shared_ptr<tavi::Object>> views;
    const CGFloat w = screenWidth();
    for (long index = 0; index < 4; ++index) {
      const bool all = index == 0;
      const CGFloat width = all ? w : w - 20;
      auto menu = tavi::makeUI<ZUConsultationShareMenuView>(CGRectMake(0, 0, width, all ? 250 : 115));
      menu->setBackgroundColor(UIColor(1, 1, 1, 1));
      menu->layer().setCornerRadius(10);
      menu->setClipsToBounds(true);
      menu->entries = layout(index);
      const CGFloat step = width / 4;
      for (size_t i = 0; i < menu->entries.size(); ++i) {
        const EntryLook* look = nullptr;
        for (const auto& l : kLooks) {
          if (l.entry == menu->entries[i]) look = &l;
        }
        const CGFloat x = (i % 4) * step + (step - 50) / 2;
        const CGFloat y = 16 + (i / 4) * 110;
        auto button = imageButton(*menu, CGRectMake(x, y, 50, 50), look->image);
        button->setTag(static_cast<long>(i));
        // The button lives inside the menu it calls, so the action does not need to keep the menu
        // alive.
        button->addTarget(tavi::bindActionUnretained(menu.get(), &ZUConsultationShareMenuView::actionEntry),
                          UIControlEventTouchUpInside);
        menu->entryButtons.push_back(button);
        auto caption = label(*menu, CGRectMake(x - 15, y + 56, 80, 18), 12, rgb(3, 3, 3));
        caption->setTextAlignment(NSTextAlignment::Center);
        caption->setText(look->caption);
        menu->entryLabels.push_back(caption);
      }
      views.push_back(menu);
    }
    return views;
  });
}
