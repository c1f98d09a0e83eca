/*
 * Builds the view tree in a registered nib function, then fills it from newsDict and sizes it by
 * hand. The nib function hands the controller weak references to the labels, text and scroll view;
 * viewWillAppear puts the strings in; viewWillLayoutSubviews measures the text and derives the
 * scrolling height from it. newsDict therefore has to be set before the screen appears, since
 * setting it later changes nothing until the next appearance.
 */
#include "stock/zu_stock_equity_info_view_controller.h"

#include <algorithm>


#include "app/uiviewcontroller_navbar.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/json.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/constraint.h"
#include "platform/ui/device.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/window.h"

using Json = nlohmann::ordered_json;

void ZUStockEquityInfoViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  // With automatic insets off, nothing else moves the content below the bars, so
  // viewWillLayoutSubviews offsets the scroll view itself.
  setAutomaticallyAdjustsScrollViewInsets(false);
  setTitle("资讯正文");
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction<ZUBaseViewController>(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
}

void ZUStockEquityInfoViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  if (auto l = titleLabel.lock()) l->setText(tavi::stringValue(newsDict, "title"));
  if (auto l = dateLabel.lock())
    l->setText(tavi::stringValue(newsDict, "date") +
               "  来自:" + tavi::stringValue(newsDict, "media"));
  if (auto text = textView.lock()) {
    // rfind with start 0 can match at the front alone, making this a prefix test: "8.4" passes,
    // "18.0" does not.
    const bool ios8 = UIDevice::currentDevice().systemVersion().rfind("8.", 0) == 0;
    TextAttributes attributes;
    attributes.font = ios8 ? UIFont::systemFontOfSize(16) : UIFont::fontWithName("PingFangSC-Regular", 16);
    attributes.foregroundColor = UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1);
    attributes.lineSpacing = 5;
    text->setAttributedText(
        NSAttributedString(tavi::stringValue(newsDict, "content"), attributes));
  }
}

void ZUStockEquityInfoViewController::viewWillLayoutSubviews() {
  ZUBaseViewController::viewWillLayoutSubviews();
  auto text = textView.lock();
  auto scroll = scrollView.lock();
  if (!text || !scroll) return;
  const CGRect bounds = view()->bounds();
  // Leaves 20 points on both sides; the clamp keeps bounds narrower than 40 from giving a negative
  // width.
  const CGFloat width = std::max<CGFloat>(0, bounds.size.width - 40);
  if (auto title = titleLabel.lock()) title->setFrame(CGRectMake(20, 20, width, 50));
  if (auto date = dateLabel.lock()) date->setFrame(CGRectMake(20, 72, width, 18));
  // The huge height leaves the measurement bound by width alone, so the result covers the whole
  // text.
  const CGFloat fitting = text->sizeThatFits(CGSizeMake(width, 1e7)).height;
  // The text starts at 100, which leaves 20 points under it: a text 500 high ends at 600 in
  // content 620 high.
  contentHeight = fitting + 120;
  text->setFrame(CGRectMake(20, 100, width, fitting));
  const CGFloat top = tavi::topLayoutGuide(sharedAs<ZUStockEquityInfoViewController>())->length();
  scroll->setFrame(CGRectMake(0, top, bounds.size.width, std::max<CGFloat>(0, bounds.size.height - top)));
  scroll->setContentSize(CGSizeMake(view()->bounds().size.width, contentHeight));
}

void registerZUStockEquityInfoViewControllerNib() {
  tavi::registerClass<ZUStockEquityInfoViewController>("ZUStockEquityInfoViewController", "ZUBaseViewController");
  tavi::InterfaceBuilder::registerNib("ZUStockEquityInfoViewController", [](const std::shared_ptr<UIResponder>& owner) {
    auto root = tavi::makeUI<UIView>(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(UIColor::whiteColor());
    auto scroll = tavi::makeUI<UIScrollView>(root->bounds());
    root->addSubview(scroll);
    // The labels and text start with empty frames; viewWillLayoutSubviews places them once the
    // real width is known.
    auto title = tavi::makeUI<UILabel>(CGRectZero);
    title->setFont(UIFont::fontWithName("PingFangSC-Regular", 20));
    title->setNumberOfLines(2);
    scroll->addSubview(title);
    auto date = tavi::makeUI<UILabel>(CGRectZero);
    date->setFont(UIFont::fontWithName("PingFangSC-Regular", 12));
    date->setTextColor(UIColor::colorWithHex(0x8e8e8e));
    scroll->addSubview(date);
    auto text = tavi::makeUI<UITextView>(CGRectZero);
    text->setEditable(false);
    scroll->addSubview(text);
    // The outlets are weak, so the parts must be kept alive by the view tree once these local
    // pointers go. An owner of another class gets no outlets and no view set here.
    if (auto page = std::dynamic_pointer_cast<ZUStockEquityInfoViewController>(owner)) {
      page->titleLabel = title;
      page->dateLabel = date;
      page->textView = text;
      page->scrollView = scroll;
      page->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
