// UIButton: a control with a title, an image and a background image per state. The state shown
// is looked up exactly, then falls back to the normal state. The title label and image views are
// subviews the button owns and lays out (image then title, centred as a group by default).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/image.h"

class UILabel;
class UIImageView;

enum class UIButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class UIButton : public UIControl {
 public:
  UIButton() : UIButton(CGRectZero) {}
  explicit UIButton(CGRect frame, UIButtonType type = UIButtonType::Custom);
  // buttonWithType: a button of that type with a zero frame.
  static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);

  UIButtonType buttonType() const { return type_; }
  bool tapIsDefaultAction() const override { return true; }

  void setTitle(std::optional<std::string> title, UIControlState state);
  void setTitleColor(std::optional<UIColor> color, UIControlState state);
  void setImage(std::shared_ptr<UIImage> image, UIControlState state);
  void setBackgroundImage(std::shared_ptr<UIImage> image, UIControlState state);
  // What was set for exactly that state.
  std::optional<std::string> titleForState(UIControlState state) const;
  std::optional<UIColor> titleColorForState(UIControlState state) const;
  std::shared_ptr<UIImage> imageForState(UIControlState state) const;
  std::shared_ptr<UIImage> backgroundImageForState(UIControlState state) const;

  // What shows now (with the fallback to the normal state).
  std::string currentTitle() const;
  UIColor currentTitleColor() const;
  std::shared_ptr<UIImage> currentImage() const;
  std::shared_ptr<UIImage> currentBackgroundImage() const;

  std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
  std::shared_ptr<UIImageView> imageView() const { return imageView_; }

  UIEdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(UIEdgeInsets insets) { contentEdgeInsets_ = insets; setNeedsLayout(); }
  UIEdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
  void setTitleEdgeInsets(UIEdgeInsets insets) { titleEdgeInsets_ = insets; setNeedsLayout(); }
  UIEdgeInsets imageEdgeInsets() const { return imageEdgeInsets_; }
  void setImageEdgeInsets(UIEdgeInsets insets) { imageEdgeInsets_ = insets; setNeedsLayout(); }
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsImageWhenHighlighted_ = adjusts; }
  bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
  void setShowsTouchWhenHighlighted(bool shows) { showsTouchWhenHighlighted_ = shows; }

  // Image and title side by side plus the content insets.
  CGSize sizeThatFits(CGSize size) const override;
  CGSize intrinsicContentSize() const override;
  void layoutSubviews() override;
  std::string debugDescription() const override;

 protected:
  void stateDidChange() override;

 private:
  template <class V>
  static std::optional<V> lookup(const std::map<UIControlState, V>& map, UIControlState state) {
    if (auto it = map.find(state); it != map.end()) return it->second;
    if (state & UIControlStateSelected) {
      if (auto it = map.find(UIControlStateSelected); it != map.end()) return it->second;
    }
    if (auto it = map.find(UIControlStateNormal); it != map.end()) return it->second;
    return std::nullopt;
  }
  void refresh();
  CGSize titleSize() const;

  UIButtonType type_;
  std::map<UIControlState, std::string> titles_;
  std::map<UIControlState, UIColor> titleColors_;
  std::map<UIControlState, std::shared_ptr<UIImage>> images_;
  std::map<UIControlState, std::shared_ptr<UIImage>> backgroundImages_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<UIImageView> backgroundView_;
  UIEdgeInsets contentEdgeInsets_;
  UIEdgeInsets titleEdgeInsets_;
  UIEdgeInsets imageEdgeInsets_;
  bool adjustsImageWhenHighlighted_ = true;
  bool showsTouchWhenHighlighted_ = false;
  bool attached_ = false;
};

using UIButtonPtr = std::shared_ptr<UIButton>;
