/*
 * Builds a paging scroll view of full-screen pictures with one enter button above it, visible only
 * while the last page is the current one. loadView makes the scroll view and the button,
 * viewWillAppear fills in the pages, and each scroll step works out the current page and switches
 * the button. The stored flag behind isDueAtLaunch is written only by markShown, so leaving
 * through the button does not record the guide as shown.
 */
#include "shell/zu_guide_page_view_controller.h"

#include <cmath>

#include "app/zu_view_controller_factory.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/user_defaults.h"
#include "platform/host/host.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/window.h"

void ZUGuidePageViewController::loadView() {
  const CGRect screen = UIScreen::mainScreen().bounds();
  auto root = tavi::makeUI<UIView>(screen);
  root->setBackgroundColor(UIColor::whiteColor());
  auto scroll = tavi::makeUI<UIScrollView>(screen);
  scroll->setPagingEnabled(true);
  scroll->setBounces(false);
  scroll->setShowsHorizontalScrollIndicator(false);
  scroll->setDelegate(sharedAs<ZUGuidePageViewController>());
  root->addSubview(scroll);
  // Held weakly: the view tree owns the scroll view and the button, so other methods lock the
  // pointer before use.
  scrollView = scroll;

  auto enter = UIButton::buttonWithType(UIButtonType::Custom);
  // Centred: on a screen 320 wide x is (320 - 160) / 2 = 80. As a child of the root, not of the
  // scroll view, the button stays put while the pages move.
  enter->setFrame(CGRectMake((screen.size.width - 160) / 2, screen.size.height - 110, 160, 44));
  enter->setTitle("立即体验", UIControlStateNormal);
  enter->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  enter->setBackgroundColor(UIColor(1, 135.0 / 255, 0, 1));
  enter->layer().setCornerRadius(22);
  enter->addTarget(tavi::bindAction(sharedAs<ZUGuidePageViewController>(), &ZUGuidePageViewController::actionEnter),
                   UIControlEventTouchUpInside);
  root->addSubview(enter);
  enterButton = enter;
  setView(root);
}

void ZUGuidePageViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  // Needed because pageIndex_ starts at 0 and scrollViewDidScroll does nothing while the page is
  // unchanged, so the first page would show the button.
  showEnterButtons(false);
}

void ZUGuidePageViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  auto scroll = scrollView.lock();
  // The pages are made once: another appearance must not lay a second set over the first.
  if (!scroll || !pages_.empty()) return;
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  for (int i = 0; i < kPageCount; ++i) {
    auto page = pageWithImageName("guide_" + std::to_string(i + 1));
    page->setFrame(CGRectMake(screen.width * i, 0, screen.width, screen.height));
    scroll->addSubview(page);
    pages_.push_back(std::move(page));
  }
  scroll->setContentSize(CGSizeMake(screen.width * kPageCount, screen.height));
}

void ZUGuidePageViewController::scrollViewDidScroll(UIScrollView& scroll) {
  const double width = UIScreen::mainScreen().bounds().size.width;
  // Rounds to the page that fills at least half the screen. With a width of 320, offset 479 gives
  // 639 / 320, page 1, and offset 480 gives page 2; the button appears from offset 800.
  const long page = static_cast<long>(std::floor((width * 0.5 + scroll.contentOffset().x) / width));
  if (page == pageIndex_) return;
  pageIndex_ = page;
  showEnterButtons(page == kPageCount - 1);
}

std::shared_ptr<UIImageView> ZUGuidePageViewController::pageWithImageName(const std::string& name) {
  return tavi::makeUI<UIImageView>(UIImage::imageNamed(name));
}

void ZUGuidePageViewController::showEnterButtons(bool show) {
  if (auto button = enterButton.lock()) button->setHidden(!show);
}

bool ZUGuidePageViewController::isDueAtLaunch() {
  // Only the presence of the key counts, so a stored false would also keep the guide away.
  return tavi::applicationHasWindow() && !tavi::UserDefaults::standard().objectForKey(kShownKey);
}

void ZUGuidePageViewController::markShown() {
  auto& defaults = tavi::UserDefaults::standard();
  defaults.setBool(true, kShownKey);
  (void)defaults.synchronize();  // a lost write only shows the guide once more
}

void ZUGuidePageViewController::actionEnter() { ZUViewControllerFactory::factory().showLoginViewController(); }

void registerGuidePages() {
  tavi::registerClass<ZUGuidePageViewController>("ZUGuidePageViewController", "UIViewController");
  tavi::registerClass<ZULoadingPage1ViewController>("ZULoadingPage1ViewController", "UIViewController");
  tavi::registerClass<ZULoadingPage2ViewController>("ZULoadingPage2ViewController", "UIViewController");
}
