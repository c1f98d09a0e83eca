/*
 * Shows pictures as screen-wide pages in a horizontal pager and hands the address of the current
 * one to a completion. Two levels of scroll views share the work: the outer one moves between
 * pages, and each page has its own for zooming. The registered interface builder creates the bars
 * and the pager, initViews adds a page for each address, and initLayouts then places them, so it
 * needs previewArray filled. From there pageIndex is the shared state: scrolling updates it, and
 * the title and actionChoseOne read it.
 */
#include "chat/screens/zu_image_preview_view_controller.h"

#include <cmath>

#include "app/uiviewcontroller_navbar.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {
// Equals 20 + 44, the bottom edge of the title and the back button, so the pager starts right
// below them. On a screen 667 high the pager gets 667 - 64 - 80 = 523 points.
constexpr CGFloat kTitleBar = 64;
constexpr CGFloat kBottom = 80;
}  // namespace

// ---- ZUImagePreviewView

void ZUImagePreviewView::didInit() {
  UIView::didInit();
  scrollView = tavi::makeUI<UIScrollView>(bounds());
  scrollView->setMinimumZoomScale(1.0);
  scrollView->setMaximumZoomScale(2.0);
  // The page is its own delegate so that viewForZoomingInScrollView can name the picture as the
  // view to scale. Without a delegate a scroll view does not zoom.
  scrollView->setDelegate(sharedAs<ZUImagePreviewView>());
  bgImageView = std::make_shared<UIImageView>(bounds());
  bgImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
  scrollView->addSubview(bgImageView);
  addSubview(scrollView);
}

void ZUImagePreviewView::layoutSubviews() {
  UIView::layoutSubviews();
  // Layout can run again while the size is unchanged, for example during scrolling or zooming.
  // Returning here keeps the user's zoom, which the lines below would reset to 1.
  if (scrollView->frame() == bounds()) return;
  scrollView->setFrame(bounds());
  // Zoom and transform are reset before the new frame is set, because a view's frame is not
  // meaningful while a scaling transform is applied to it.
  scrollView->setZoomScale(1.0);
  bgImageView->setTransform(CGAffineTransformIdentity);
  bgImageView->setFrame(scrollView->bounds());
  bgImageView->setCenter(CGPointMake(bounds().size.width / 2, bounds().size.height / 2));
  scrollView->setContentSize(bounds().size);
}

void ZUImagePreviewView::setImageUrl(const std::string& url) {
  imageUrl = url;
  tavi::setImageWithURL(bgImageView, url, nullptr);
}

std::shared_ptr<UIView> ZUImagePreviewView::viewForZoomingInScrollView(UIScrollView&) { return bgImageView; }

// ---- The interface file: a title bar with the back button and the title, the pager, the bottom bar
// with the choose button.

void registerZUImagePreviewViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUImagePreviewViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor::blackColor());
    auto title = std::make_shared<UILabel>(CGRectMake(60, 20, screen.size.width - 120, 44));
    title->setTextColor(UIColor::whiteColor());
    title->setTextAlignment(NSTextAlignment::Center);
    title->setFont(UIFont::fontWithName("PingFangSC-Regular", 18));
    auto back = std::make_shared<UIButton>(CGRectMake(8, 20, 44, 44));
    // The light arrow: the other screens' dark one is lost on the black page.
    back->setImage(UIImage::imageNamed("icon_back_item"), UIControlStateNormal);
    auto pager = tavi::makeUI<UIScrollView>(CGRectMake(0, kTitleBar, screen.size.width, screen.size.height - kTitleBar - kBottom));
    pager->setPagingEnabled(true);
    pager->setShowsHorizontalScrollIndicator(false);
    // One screen wide only to begin with; initLayouts widens it to hold all the pages.
    auto content = std::make_shared<UIView>(CGRectMake(0, 0, screen.size.width, pager->bounds().size.height));
    pager->addSubview(content);
    auto bottom = std::make_shared<UIView>(CGRectMake(0, screen.size.height - kBottom, screen.size.width, kBottom));
    auto choose = std::make_shared<UIButton>(CGRectMake((screen.size.width - 160) / 2, 20, 160, 40));
    choose->setTitle(ZUImagePreviewViewController::kChoose, UIControlStateNormal);
    choose->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    bottom->addSubview(choose);
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{pager, title, back, bottom}) root->addSubview(view);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUImagePreviewViewController>(owner)) {
      // The screen holds these views weakly, apart from the root it receives through setView, so
      // they live as long as root's view tree does.
      screenOwner->titleLabel = title;
      screenOwner->outerScrollView = pager;
      screenOwner->outerScrollContentView = content;
      screenOwner->bottomView = bottom;
      screenOwner->settingButton = choose;
      screenOwner->backButton = back;
      pager->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(screenOwner));
      choose->addTarget(tavi::bindAction(screenOwner, &ZUImagePreviewViewController::actionChoseOne),
                        UIControlEventTouchUpInside);
      back->addTarget(tavi::bindAction(std::static_pointer_cast<ZUBaseViewController>(screenOwner), &ZUBaseViewController::actionBack),
                      UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// ---- ZUImagePreviewViewController

void ZUImagePreviewViewController::initDatas() { previewArray.clear(); }

void ZUImagePreviewViewController::initViews() {
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(std::static_pointer_cast<ZUBaseViewController>(
                                                                    sharedAs<ZUImagePreviewViewController>()),
                                                                &ZUBaseViewController::actionBack));
  if (auto title = titleLabel.lock()) title->setText(tavi::format("1/%lu", static_cast<unsigned long>(imageUrlArray.size())));
  if (auto button = settingButton.lock()) {
    // Half of the button's height of 40, which makes the ends round.
    button->layer().setCornerRadius(20);
    button->layer().setBorderWidth(1);
    button->layer().setBorderColor(UIColor::whiteColor());
    button->setClipsToBounds(true);
  }
  auto content = outerScrollContentView.lock();
  for (const auto& url : imageUrlArray) {
    // Starts with no size. The frame set in initLayouts differs from it, and that makes
    // layoutSubviews fit the inner scroll view and the picture.
    auto page = tavi::makeUI<ZUImagePreviewView>(CGRectZero);
    page->setImageUrl(url);
    if (content) content->addSubview(page);
    // Added in the order of imageUrlArray, so one index means the same picture in both lists.
    // initDatas empties the list beforehand; otherwise a second run would append the pages again.
    previewArray.push_back(page);
  }
}

void ZUImagePreviewViewController::initLayouts() {
  setAutomaticallyAdjustsScrollViewInsets(false);
  auto pager = outerScrollView.lock();
  auto content = outerScrollContentView.lock();
  if (!pager || !content) return;
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  const CGFloat height = pager->bounds().size.height;
  // With a width of 375 and three addresses the content is 1125 wide and the pages start at 0, 375
  // and 750. A pageIndex of 2 then gives the offset 750 below.
  content->setFrame(CGRectMake(0, 0, width * static_cast<CGFloat>(previewArray.size()), height));
  for (size_t i = 0; i < previewArray.size(); ++i) {
    previewArray[i]->setFrame(CGRectMake(width * static_cast<CGFloat>(i), 0, width, height));
  }
  pager->setContentSize(CGSizeMake(content->frame().size.width, height));
  // Comes after the frames and the content size are set, so the first page shown is already in
  // place.
  pager->setContentOffset(CGPointMake(width * static_cast<CGFloat>(pageIndex), 0), false);
}

void ZUImagePreviewViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, true);
}

void ZUImagePreviewViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  // The bar belongs to the navigation controller, which other screens share, so hiding it must be
  // undone here or the next screen would appear without it.
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
}

void ZUImagePreviewViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  // The page changes 10 points past the halfway mark. With a width of 375, an offset of 197 gives
  // 374.5 / 375, still page 0, and 198 gives 375.5 / 375, page 1. floor rounds downwards for
  // negative values too, so pulling far enough before the first page gives -1, and the index can
  // leave the range of the list.
  const auto page = static_cast<long long>(std::floor((scrollView.contentOffset().x + width / 2 - 10) / width));
  if (page != pageIndex) pageIndex = page;
  if (auto title = titleLabel.lock()) {
    title->setText(tavi::format("%li/%li", static_cast<long>(pageIndex + 1), static_cast<long>(imageUrlArray.size())));
  }
}

void ZUImagePreviewViewController::actionChoseOne() {
  // scrollViewDidScroll can leave pageIndex outside the list, so both ends are checked, the
  // negative one before the cast to an unsigned type. An empty list stops here as well, since 0 >=
  // 0.
  if (!choseBlock || pageIndex < 0 || static_cast<size_t>(pageIndex) >= imageUrlArray.size()) return;
  // The completion runs before the pop, while this screen and the address it passes by reference
  // still exist.
  choseBlock(imageUrlArray[static_cast<size_t>(pageIndex)]);
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
