/*
 * Builds, reuses and lays out a table cell that comes in three layouts. A builder function
 * registered under a name makes one cell of each layout, and commonCellWithTableview first asks
 * the table for a reusable cell, then loads a new one by its position in the builder's list. The
 * registration therefore has to run before the first cell is loaded. Frames set while building are
 * starting values; layoutSubviews recomputes the text and switch frames from the cell's current
 * size. A change of the switch travels from the control to the cell and on to its delegate.
 */
#include "app/zu_common_table_view_cell.h"

#include <algorithm>

#include "platform/ui/interface_builder.h"

namespace {

constexpr CGFloat kCellWidth = 375;
constexpr CGFloat kCellHeight = 50;

std::shared_ptr<UILabel> textLabelAt(CGRect frame, NSTextAlignment alignment) {
  auto label = std::make_shared<UILabel>(frame);
  label->setFont(UIFont::fontWithName("PingFangSC-Regular", 15));
  label->setTextColor(UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1));
  label->setTextAlignment(alignment);
  return label;
}

std::shared_ptr<ZUCommonTableViewCell> makeCell(const char* identifier) {
  auto cell = tavi::makeUI<ZUCommonTableViewCell>(UITableViewCellStyle::Default, identifier);
  cell->setFrame(CGRectMake(0, 0, kCellWidth, kCellHeight));
  return cell;
}

// The cells' outlets are weak and these locals end with the function, so each view is added to its
// cell's content view, which has to keep it.
std::vector<std::shared_ptr<tavi::Object>> buildCells(const std::shared_ptr<UIResponder>&) {
  auto first = makeCell(ZUCommonTableViewCell::kFirst);
  auto thumb = std::make_shared<UIImageView>(CGRectMake(15, 12, 26, 26));
  auto firstText = textLabelAt(CGRectMake(53, 0, 250, kCellHeight), NSTextAlignment::Left);
  first->contentView()->addSubview(thumb);
  first->contentView()->addSubview(firstText);
  first->thumb = thumb;
  first->mytextLabel = firstText;

  auto second = makeCell(ZUCommonTableViewCell::kSecond);
  auto secondText = textLabelAt(CGRectMake(15, 0, 170, kCellHeight), NSTextAlignment::Left);
  auto rightText = textLabelAt(CGRectMake(185, 0, 160, kCellHeight), NSTextAlignment::Right);
  rightText->setTextColor(UIColor(142.0 / 255, 142.0 / 255, 142.0 / 255, 1));
  second->contentView()->addSubview(secondText);
  second->contentView()->addSubview(rightText);
  second->mySecondTextLabel = secondText;
  second->mySecondRightTextLabel = rightText;

  auto third = makeCell(ZUCommonTableViewCell::kThird);
  auto thirdText = textLabelAt(CGRectMake(15, 0, 250, kCellHeight), NSTextAlignment::Left);
  auto toggle = std::make_shared<UISwitch>(CGRectMake(kCellWidth - 15 - UISwitch::kSize.width, 9.5, 0, 0));
  // The cell itself is the target, so the delegate hears about the cell and not about the bare
  // switch.
  toggle->addTarget(third, &ZUCommonTableViewCell::switchValueChanged, UIControlEventValueChanged);
  third->contentView()->addSubview(thirdText);
  third->contentView()->addSubview(toggle);
  third->myThirdTextLabel = thirdText;
  third->myThirdSwitch = toggle;

  // The order is fixed: commonCellWithTableview loads these by index 0, 1 and 2.
  return {first, second, third};
}

}  // namespace

void registerZUCommonTableViewCellNib() { tavi::InterfaceBuilder::registerNib("ZUCommonTableViewCell", buildCells); }

std::shared_ptr<ZUCommonTableViewCell> ZUCommonTableViewCell::commonCellWithTableview(UITableView& tableView,
                                                                                      const std::string& type) {
  // A dequeued cell comes back as it was last used, so the caller has to set its texts, switch and
  // delegate again. A waiting cell of another class fails the cast and a new one is loaded.
  if (auto waiting =
          std::dynamic_pointer_cast<ZUCommonTableViewCell>(tableView.dequeueReusableCellWithIdentifier(type))) {
    return waiting;
  }
  size_t index;
  if (type == kFirst) {
    index = 0;
  } else if (type == kSecond) {
    index = 1;
  } else if (type == kThird) {
    index = 2;
  } else {
    return nullptr;
  }
  return tavi::InterfaceBuilder::loadObject<ZUCommonTableViewCell>("ZUCommonTableViewCell", index);
}

void ZUCommonTableViewCell::layoutSubviews() {
  // The base class goes first, because the content view's size is read right after it.
  UITableViewCell::layoutSubviews();
  const CGSize content = contentView()->bounds().size;
  const CGFloat h = content.height;
  // Each outlet is locked and tested, since a cell has the views of just one layout and the other
  // outlets are empty.
  if (auto text = mytextLabel.lock()) {
    text->setFrame(CGRectMake(53, 0, std::max<CGFloat>(0, content.width - 53 - 15), h));
  }
  // The right-hand text ends 30 points before the cell's edge, or at the disclosure arrow.
  const CGFloat rightEdge = std::min(content.width, bounds().size.width - 30);
  // With cell and content both 375 wide, rightEdge is 345 and the left text gets min(170, 330 / 2)
  // = 165. The right text then starts at 180 and is 165 wide, ending at 345. The max with 0 keeps
  // a very narrow cell from giving a negative width.
  const CGFloat leftWidth = std::max<CGFloat>(0, std::min<CGFloat>(170, (rightEdge - 15) / 2));
  if (auto text = mySecondTextLabel.lock()) text->setFrame(CGRectMake(15, 0, leftWidth, h));
  if (auto text = mySecondRightTextLabel.lock()) {
    text->setFrame(CGRectMake(15 + leftWidth, 0, std::max<CGFloat>(0, rightEdge - 15 - leftWidth), h));
  }
  // The text ends 15 points before the content's edge, or 10 before the switch if there is one.
  // With a content width of 320 and a switch 50 wide, the switch starts at 255, textEnd is 245 and
  // the text is 230 wide.
  CGFloat textEnd = content.width - 15;
  if (auto toggle = myThirdSwitch.lock()) {
    const CGSize size = toggle->bounds().size;
    toggle->setFrame(CGRectMake(content.width - 15 - size.width, (h - size.height) / 2, size.width, size.height));
    textEnd = toggle->frame().origin.x - 10;
  }
  if (auto text = myThirdTextLabel.lock()) {
    text->setFrame(CGRectMake(15, 0, std::max<CGFloat>(0, std::min<CGFloat>(250, textEnd - 15)), h));
  }
}

// A delegate that is gone is skipped. It receives the cell and can read the new state through
// myThirdSwitch.
void ZUCommonTableViewCell::switchValueChanged(UISwitch*) {
  if (auto d = delegate()) d->switchValueChangedAtCell(*this);
}
