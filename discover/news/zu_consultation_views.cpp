/*
 * Builds the news screens' views in code, registered under nib names, and handles their taps and
 * paging. registerConsultationViewNibs must run before the create methods, which load by those
 * names. Taps go from a control to an action method and on to a callback or a weakly held
 * delegate, and nothing happens when none is set. In PageTableViews, initWithData fixes the page
 * count and width, setDelegate builds the tables from them, and the scroll callbacks then keep
 * currentPage in step with the offset.
 */
#include "discover/news/zu_consultation_views.h"

#include <cmath>

#include "discover/zu_discover_view_kit.h"
#include "platform/foundation/json.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/target_action.h"

using namespace discover_kit;

namespace {

using Objects = std::vector<std::shared_ptr<tavi::Object>>;

// The radius alone does not cut off content such as a picture at the corners; clipping does.
void round(UIView& view, CGFloat radius) {
  view.layer().setCornerRadius(radius);
  view.setClipsToBounds(true);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Custom bar and push row

std::shared_ptr<ZUConsultationAttentionView> ZUConsultationAttentionView::create(long index) {
  // Both views share this class, so the weak pointers of the other view stay empty: a push row has
  // no shareItem, a bar no swichButton.
  if (index < 0 || index > 1) return nullptr;
  return tavi::InterfaceBuilder::loadObject<ZUConsultationAttentionView>("ZUConsultationAttentionView",
                                                                        static_cast<size_t>(index));
}

void ZUConsultationAttentionView::actionSwitch() {
  auto toggle = swichButton.lock();
  // The value passed is the switch's state after the change. The block has to put the switch back
  // itself if the change cannot be carried out.
  if (toggle && switchChangedBlock) switchChangedBlock(toggle->isOn());
}
void ZUConsultationAttentionView::actionBack() {
  if (backBlock) backBlock();
}
void ZUConsultationAttentionView::actionShare() {
  if (shareBlock) shareBlock();
}

// ---------------------------------------------------------------------------------------------
// Group card

std::shared_ptr<ZUCarouselBoxView> ZUCarouselBoxView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUCarouselBoxView>("ZUCarouselBoxView");
}

void ZUCarouselBoxView::render(const std::string& pictureUrl, const std::string& title) {
  if (auto picture = titleImageView.lock()) tavi::setImageWithURL(picture, pictureUrl, nullptr);
  if (auto name = titleLabel.lock()) name->setText(title);
}

// ---------------------------------------------------------------------------------------------
// Channel row

std::shared_ptr<ZUConsultationCell> ZUConsultationCell::create() {
  return tavi::InterfaceBuilder::loadObject<ZUConsultationCell>("ZUConsultationCell");
}

// Writes each field on every call, so a reused row does not keep the texts or button of the
// channel it showed before.
void ZUConsultationCell::render(const nlohmann::ordered_json& channel) {
  if (auto picture = titleImage.lock()) tavi::setImageWithURL(picture, tavi::stringValue(channel, "channel_avastar"), nullptr);
  if (auto l = bigTitleLabel.lock()) l->setText(tavi::stringValue(channel, "channel_title"));
  if (auto l = SubtitleLabel.lock()) l->setText(tavi::stringValue(channel, "channel_last_article"));
  if (auto l = seeNumLabel.lock()) l->setText(tavi::stringValue(channel, "channel_subscribe_count"));
  if (auto button = chackButton.lock()) {
    // Only the string "1" counts as subscribed; any other value shows the picture for not
    // subscribed.
    const bool subscribed = tavi::stringValue(channel, "channel_subscribed") == "1";
    button->setBackgroundImage(UIImage::imageNamed(subscribed ? "icon_AfterAttention" : "icon_AttentionBefore"),
                               UIControlStateNormal);
  }
}

void ZUConsultationCell::chackTap() {
  // The button's look is left alone here: it changes when render is next called with a new record.
  if (auto d = delegate.lock()) d->selectedItemForCell(*this);
}

// ---------------------------------------------------------------------------------------------
// Pages of tables

void PageTableViews::initWithData(const nlohmann::ordered_json& pages) {
  // Anything but an array counts as no pages, which leaves setDelegate with no tables to build and
  // currentTabelview with nullptr.
  datas = pages.is_array() ? pages : nlohmann::ordered_json::array();
  pageCount = static_cast<long>(datas.size());
  currentPage = 0;
  // The page width is taken once, here. Table positions, content size and page arithmetic all use
  // this value, so they agree with each other even if the view's own width differs.
  screenWith = screenWidth();
}

void PageTableViews::setDelegate(const std::shared_ptr<PageTableViewsDelegate>& delegate) {
  // Reads pageCount and screenWith, so initWithData comes first; before it both are 0 and no table
  // would be made.
  delegate_ = delegate;
  auto scroll = tavi::makeUI<UIScrollView>(bounds());
  scroll->setPagingEnabled(true);
  scroll->setBounces(false);
  scroll->setShowsHorizontalScrollIndicator(false);
  scroll->setShowsVerticalScrollIndicator(false);
  scroll->setDelegate(sharedAs<PageTableViews>());
  addSubview(scroll);
  scrollView = scroll;
  tableViews.clear();
  for (long page = 0; page < pageCount; ++page) {
    // Pages stand edge to edge: with a width of 375, page 2 starts at 750.
    auto table = tavi::makeUI<UITableView>(CGRectMake(page * screenWith, 0, screenWith, bounds().size.height),
                                           UITableViewStyle::Plain);
    table->setTag(page);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    table->setShowsVerticalScrollIndicator(false);
    table->setBackgroundColor(kBackground);
    table->setDataSource(std::shared_ptr<UITableViewDataSource>(delegate));
    table->setDelegate(std::shared_ptr<UITableViewDelegate>(delegate));
    scroll->addSubview(table);
    tableViews.push_back(table);
  }
  scroll->setContentSize(CGSizeMake(pageCount * screenWith, bounds().size.height));
}

void PageTableViews::layoutSubviews() {
  UIView::layoutSubviews();
  auto scroll = scrollView.lock();
  if (!scroll) return;
  const CGFloat height = bounds().size.height;
  scroll->setFrame(bounds());
  for (auto& table : tableViews) {
    CGRect frame = table->frame();
    // Only the height follows the view; x and width stay as setDelegate set them. Tables that
    // already have the right height are skipped, which spares them a needless frame change.
    if (frame.size.height == height) continue;
    frame.size.height = height;
    table->setFrame(frame);
  }
  scroll->setContentSize(CGSizeMake(pageCount * screenWith, height));
}

std::shared_ptr<UITableView> PageTableViews::currentTabelview() const {
  // Covers the empty set too, where currentPage is 0 and there is no table 0.
  if (currentPage < 0 || currentPage >= static_cast<long>(tableViews.size())) return nullptr;
  return tableViews[static_cast<size_t>(currentPage)];
}

long PageTableViews::tableViewIndexWith(const UITableView& table) const {
  for (size_t i = 0; i < tableViews.size(); ++i) {
    // Compares addresses, so the table must be the very object built by setDelegate.
    if (tableViews[i].get() == &table) return static_cast<long>(i);
  }
  return -1;
}

void PageTableViews::moveToPage(long index) {
  // Does not set currentPage or call didPage: the page follows from scrollViewDidScroll while the
  // animation moves the offset. The index is not checked against pageCount.
  if (auto scroll = scrollView.lock()) scroll->setContentOffset(CGPointMake(index * screenWith, 0), true);
}

void PageTableViews::reloadData() {
  for (auto& table : tableViews) table->reloadData();
}

void PageTableViews::scrollViewDidScroll(UIScrollView& scroll) {
  if (screenWith <= 0) return;
  // Counts whole pages passed, not the nearest one: at a width of 375, offset 500 gives 1 and 750
  // gives 2, while 374 still gives 0. The guard above avoids dividing by a width not yet set.
  currentPage = static_cast<long>(std::floor(scroll.contentOffset().x) / screenWith);
}

void PageTableViews::scrollViewWillEndDragging(UIScrollView&, CGPoint, CGPoint* target) {
  if (screenWith <= 0 || !target) return;
  // Uses the offset where the scroll will come to rest, so the page is known before the movement
  // ends. currentPage is set ahead of didPage so that a delegate calling currentTabelview from
  // there gets the new page's table.
  currentPage = static_cast<long>(std::floor(target->x) / screenWith);
  if (auto d = delegate_.lock()) d->didPage(currentPage);
}

// ---------------------------------------------------------------------------------------------
// Interface files

void registerConsultationViewNibs() {
  tavi::InterfaceBuilder::registerNib("ZUConsultationAttentionView", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = screenWidth();
    auto row = tavi::makeUI<ZUConsultationAttentionView>(CGRectMake(0, 0, w, 44));
    row->setBackgroundColor(UIColor(1, 1, 1, 1));
    auto title = label(*row, CGRectMake(15, 12, w - 100, 20), 14, rgb(135, 135, 135));
    title->setText("接收频道推送");
    row->titleLabel = title;
    // Ends at w - 66 + 51 = w - 15, the same margin as the title has on the left.
    auto toggle = tavi::makeUI<UISwitch>(CGRectMake(w - 66, 6, 51, 31));
    toggle->addTarget(tavi::bindActionUnretained(row.get(), &ZUConsultationAttentionView::actionSwitch),
                      UIControlEventValueChanged);
    row->addSubview(toggle);
    row->swichButton = toggle;

    auto bar = tavi::makeUI<ZUConsultationAttentionView>(CGRectMake(0, 0, w, 64));
    bar->setBackgroundColor(kDark);
    auto background = tavi::makeUI<UIImageView>(bar->bounds());
    background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Added first so that it lies under the buttons and the name.
    bar->addSubview(background);
    bar->iconNavImageView = background;
    auto back = imageButton(*bar, CGRectMake(10, 25, 30, 30), "icon_back_item");
    back->addTarget(tavi::bindActionUnretained(bar.get(), &ZUConsultationAttentionView::actionBack),
                    UIControlEventTouchUpInside);
    bar->backItem = back;
    // The margins of 60 on both sides keep the name centred on the bar and clear of the two
    // buttons.
    auto name = label(*bar, CGRectMake(60, 27, w - 120, 26), 18, UIColor(1, 1, 1, 1));
    name->setTextAlignment(NSTextAlignment::Center);
    bar->titleInfoLabel = name;
    auto share = imageButton(*bar, CGRectMake(w - 39, 25, 30, 30), "icon_Consultation_Share");
    share->addTarget(tavi::bindActionUnretained(bar.get(), &ZUConsultationAttentionView::actionShare),
                     UIControlEventTouchUpInside);
    bar->shareItem = share;
    // The order is what create's index refers to: 0 the row, 1 the bar.
    return Objects{row, bar};
  });

  tavi::InterfaceBuilder::registerNib("ZUCarouselBoxView", [](const std::shared_ptr<UIResponder>&) {
    auto card = tavi::makeUI<ZUCarouselBoxView>(CGRectMake(0, 0, 160, 150));
    auto picture = imageView(*card, CGRectMake(0, 0, 160, 150));
    round(*picture, 4);
    card->titleImageView = picture;
    // Lies over the lower part of the picture (118 to 142 of 150), so it has to be added after it.
    auto name = label(*card, CGRectMake(0, 118, 160, 24), 16, UIColor(1, 1, 1, 1));
    name->setTextAlignment(NSTextAlignment::Center);
    card->titleLabel = name;
    return Objects{card};
  });

  tavi::InterfaceBuilder::registerNib("ZUConsultationCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = makeCell<ZUConsultationCell>("ZUConsultationCell", 110);
    const CGFloat bw = cell->bounds().size.width - 20;
    // Five points free above and below leave a gap of 10 between neighbouring rows.
    auto background = box(*cell->contentView(), CGRectMake(10, 5, bw, 100));
    round(*background, 4);
    cell->bgView = background;
    auto picture = imageView(*background, CGRectMake(12, 14, 72, 72));
    round(*picture, 8);
    cell->titleImage = picture;
    // The texts stop 8 points short of the subscribe button. For a cell 375 wide, bw is 355, the
    // texts run from 96 to 301 and the button starts at 309.
    cell->bigTitleLabel = label(*background, CGRectMake(96, 14, bw - 150, 22), 16, kDark);
    auto latest = label(*background, CGRectMake(96, 40, bw - 150, 20), 13, kGrey);
    cell->SubtitleLabel = latest;
    auto see = tavi::makeUI<UIImageView>(CGRectMake(96, 68, 16, 16));
    see->setImage(UIImage::imageNamed("icon_seeImageView"));
    background->addSubview(see);
    cell->seeImage = see;
    cell->seeNumLabel = label(*background, CGRectMake(116, 66, 120, 20), 12, kGrey);
    auto subscribe = tavi::makeUI<UIButton>(CGRectMake(bw - 46, 35, 30, 30));
    subscribe->addTarget(tavi::bindActionUnretained(cell.get(), &ZUConsultationCell::chackTap),
                         UIControlEventTouchUpInside);
    background->addSubview(subscribe);
    cell->chackButton = subscribe;
    return Objects{cell};
  });
}
