// The actions revealed under a row that a person swipes aside: an item shows an icon, a title or
// both on its background colour and reports a tap; a box lays its items out left to right, each 60
// points wide and as high as the box (the box's owner gives it its size), and reports which was
// tapped. Made in code. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

class UIImage;
class UIImageView;
class UILabel;

class CellControlItem : public UIView {
 public:
  static constexpr CGFloat kWidth = 60;
  static constexpr CGFloat kTitleHeight = 13;

  // 0 nothing but the background, 1 the icon, 2 the title, 3 the icon with the title along the bottom.
  enum DisplayType { kNone = 0, kIcon = 1, kTitle = 2, kIconAndTitle = 3 };

  using UIView::UIView;
  // A zero-sized item; its views, layout and tap follow from what it is given.
  [[nodiscard]] static std::shared_ptr<CellControlItem> initWithTitle(std::optional<std::string> title,
                                                        std::shared_ptr<UIImage> icon, const UIColor& backgroundColor);

  std::optional<std::string> title;
  std::shared_ptr<UIImage> icon;
  UIColor bgColor;
  int displayType = kNone;
  std::function<void(CellControlItem&)> tapBlock;

  // Made on first use: system font 9, dark grey, centred; the icon centred without scaling.
  [[nodiscard]] std::shared_ptr<UILabel> titleLabel();
  [[nodiscard]] std::shared_ptr<UIImageView> iconImageView();

  void setTapBlock(std::function<void(CellControlItem&)> block) { tapBlock = std::move(block); }
  void layoutSubviews() override;
  void actionTap();

 private:
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UIImageView> iconImageView_;
};

class CellControlBox : public UIView {
 public:
  using UIView::UIView;
  // A zero-sized box holding `items`, each of which reports its tap as its index.
  [[nodiscard]] static std::shared_ptr<CellControlBox> initWithItem(
      std::vector<std::shared_ptr<CellControlItem>> items);

  std::vector<std::shared_ptr<CellControlItem>> items;
  std::function<void(long index)> controlSelectedBlock;

  void setControlSelectedBlock(std::function<void(long index)> block) { controlSelectedBlock = std::move(block); }
  void layoutSubviews() override;
};
