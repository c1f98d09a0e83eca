// Small builders the discover subsystem's interface files share: colours by RGB, labels, picture
// views, white boxes, text buttons and cells of the screen's width. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"

namespace discover_kit {

// Red, green and blue are given from 0 to 255 and scaled down, while alpha is already 0 to 1. For
// example, rgb(74, 144, 226) becomes about 0.29, 0.56, 0.89.
[[nodiscard]] inline UIColor rgb(double r, double g, double b, double a = 1) {
  return UIColor(r / 255, g / 255, b / 255, a);
}

// As inline variables these are one object each for the whole program. Initialisers of globals in
// other source files should not read them, since the order between files is not fixed.
inline const UIColor kDark = rgb(74, 74, 74);
inline const UIColor kGrey = rgb(155, 155, 155);
inline const UIColor kBlue = rgb(74, 144, 226);
inline const UIColor kBackground = rgb(244, 244, 244);

[[nodiscard]] inline CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }

// The parent holds the label once it is added, so callers may keep just a weak pointer to it. The
// text is left to the caller.
[[nodiscard]] inline std::shared_ptr<UILabel> label(UIView& parent, CGRect frame, CGFloat size, const UIColor& color) {
  auto l = tavi::makeUI<UILabel>(frame);
  l->setFont(UIFont::systemFontOfSize(size));
  l->setTextColor(color);
  parent.addSubview(l);
  return l;
}

// The light grey shows where the picture will be until an image covers it.
[[nodiscard]] inline std::shared_ptr<UIImageView> imageView(UIView& parent, CGRect frame) {
  auto v = tavi::makeUI<UIImageView>(frame);
  v->setBackgroundColor(rgb(230, 230, 230));
  parent.addSubview(v);
  return v;
}

// `name` becomes the cell's reuse identifier. The full screen width is set at once, so a builder
// can work out its subviews' frames from the cell's bounds.
template <class Cell>
[[nodiscard]] std::shared_ptr<Cell> makeCell(const char* name, CGFloat height) {
  auto cell = tavi::makeUI<Cell>(UITableViewCellStyle::Default, name);
  cell->setFrame(CGRectMake(0, 0, screenWidth(), height));
  cell->setBackgroundColor(kBackground);
  cell->contentView()->setBackgroundColor(kBackground);
  return cell;
}

// The flexible width lets the box follow a parent that is resized later, while its height stays as
// given.
[[nodiscard]] inline std::shared_ptr<UIView> box(UIView& parent, CGRect frame) {
  auto v = tavi::makeUI<UIView>(frame);
  v->setBackgroundColor(UIColor(1, 1, 1, 1));
  v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  parent.addSubview(v);
  return v;
}

// Title and colour are set for the normal state alone; a caller that wants another look for a
// different state adds it to the returned button.
[[nodiscard]] inline std::shared_ptr<UIButton> textButton(UIView& parent, CGRect frame, const std::string& title,
                                                          CGFloat size, const UIColor& color) {
  auto button = tavi::makeUI<UIButton>(frame);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(color, UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(size));
  parent.addSubview(button);
  return button;
}

[[nodiscard]] inline std::shared_ptr<UIButton> imageButton(UIView& parent, CGRect frame, const std::string& image) {
  auto button = tavi::makeUI<UIButton>(frame);
  button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
  parent.addSubview(button);
  return button;
}

// The interface file `name` of a list screen: a plain table filling the screen on the background
// grey, without separators, whose data source and delegate are the owner (a Screen with a
// `tableView`). `styleTable` adds what that screen's table has of its own.
template <class Screen>
void registerTableScreenNib(const char* name, std::function<void(UITableView&)> styleTable = nullptr) {
  // The builder runs later, when the interface is loaded, so it holds its own copy of
  // `styleTable`.
  tavi::InterfaceBuilder::registerNib(name, [styleTable](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(kBackground);
    auto table = tavi::makeUI<UITableView>(screen, UITableViewStyle::Plain);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table->setBackgroundColor(kBackground);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    // Runs after the shared defaults, so a screen can override any of them, and before the data
    // source is set, so no rows are available to it yet.
    if (styleTable) styleTable(*table);
    root->addSubview(table);
    // An owner of another type gets the view tree back without any connections. For a matching
    // owner the root view keeps the table alive, so `tableView` may be weak.
    if (auto screenOwner = std::dynamic_pointer_cast<Screen>(owner)) {
      screenOwner->tableView = table;
      table->setDataSource(std::shared_ptr<UITableViewDataSource>(screenOwner));
      table->setDelegate(std::shared_ptr<UITableViewDelegate>(screenOwner));
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

}  // namespace discover_kit
