// Bar items: the buttons of navigation bars and toolbars, the navigation item of a screen and the
// tab bar item of a tab. Plain shared objects; main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/target_action.h"

class UIView;

enum class UIBarButtonSystemItem { Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize, Bookmarks, Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo };
enum class UIBarButtonItemStyle { Plain, Bordered, Done };

class UIBarItem : public tavi::Object {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  std::shared_ptr<UIImage> image() const { return image_; }
  void setImage(std::shared_ptr<UIImage> image) { image_ = std::move(image); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }

 private:
  std::string title_;
  std::shared_ptr<UIImage> image_;
  bool enabled_ = true;
  long tag_ = 0;
};

class UIBarButtonItem : public UIBarItem {
 public:
  UIBarButtonItem() = default;
  explicit UIBarButtonItem(std::shared_ptr<UIView> customView) : customView_(std::move(customView)) {}
  UIBarButtonItem(UIBarButtonSystemItem systemItem, tavi::TargetAction action = {})
      : systemItem_(systemItem), action_(std::move(action)) {}
  UIBarButtonItem(std::string title, UIBarButtonItemStyle style, tavi::TargetAction action)
      : style_(style), action_(std::move(action)) { setTitle(std::move(title)); }
  UIBarButtonItem(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style, tavi::TargetAction action)
      : style_(style), action_(std::move(action)) { setImage(std::move(image)); }

  std::shared_ptr<UIView> customView() const { return customView_; }
  void setCustomView(std::shared_ptr<UIView> view) { customView_ = std::move(view); }
  std::optional<UIBarButtonSystemItem> systemItem() const { return systemItem_; }
  bool isFixedSpace() const { return systemItem_ == UIBarButtonSystemItem::FixedSpace; }
  bool isFlexibleSpace() const { return systemItem_ == UIBarButtonSystemItem::FlexibleSpace; }
  UIBarButtonItemStyle style() const { return style_; }
  // The width of a fixed space (may be negative: it pulls the next item towards the edge).
  CGFloat width() const { return width_; }
  void setWidth(CGFloat width) { width_ = width; }
  std::optional<UIColor> tintColor() const { return tintColor_; }
  void setTintColor(std::optional<UIColor> color) { tintColor_ = color; }
  void setAction(tavi::TargetAction action) { action_ = std::move(action); }
  const tavi::TargetAction& action() const { return action_; }
  // What a tap of the bar button does (a custom view handles its own touches instead).
  void sendAction() {
    if (isEnabled() && action_.call) action_.call(this, nullptr);
  }

 private:
  std::shared_ptr<UIView> customView_;
  std::optional<UIBarButtonSystemItem> systemItem_;
  UIBarButtonItemStyle style_ = UIBarButtonItemStyle::Plain;
  CGFloat width_ = 0;
  std::optional<UIColor> tintColor_;
  tavi::TargetAction action_;
};

using UIBarButtonItemPtr = std::shared_ptr<UIBarButtonItem>;

// What a screen shows in the navigation bar while it is on top.
class UINavigationItem : public tavi::Object {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string title) {
    title_ = std::move(title);
    changed();
  }
  std::shared_ptr<UIView> titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<UIView> view) {
    titleView_ = std::move(view);
    changed();
  }
  const std::vector<UIBarButtonItemPtr>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<UIBarButtonItemPtr> items) {
    left_ = std::move(items);
    changed();
  }
  const std::vector<UIBarButtonItemPtr>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<UIBarButtonItemPtr> items) {
    right_ = std::move(items);
    changed();
  }
  // The first item of the side, nullptr when the side is empty.
  UIBarButtonItemPtr leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  UIBarButtonItemPtr rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setLeftBarButtonItem(UIBarButtonItemPtr item) {
    setLeftBarButtonItems(item ? std::vector{item} : std::vector<UIBarButtonItemPtr>{});
  }
  void setRightBarButtonItem(UIBarButtonItemPtr item) {
    setRightBarButtonItems(item ? std::vector{item} : std::vector<UIBarButtonItemPtr>{});
  }
  // The button the screen above this one shows to come back here; only its title counts.
  UIBarButtonItemPtr backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(UIBarButtonItemPtr item) {
    back_ = std::move(item);
    changed();
  }
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides) {
    hidesBackButton_ = hides;
    changed();
  }
  // Called after each change above; the navigation bar showing the item sets it.
  void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }

 private:
  void changed() {
    if (changeHandler_) changeHandler_();
  }

  std::string title_;
  std::shared_ptr<UIView> titleView_;
  std::vector<UIBarButtonItemPtr> left_;
  std::vector<UIBarButtonItemPtr> right_;
  UIBarButtonItemPtr back_;
  bool hidesBackButton_ = false;
  std::function<void()> changeHandler_;
};

class UITabBarItem : public UIBarItem {
 public:
  UITabBarItem() = default;
  UITabBarItem(std::string title, std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> selectedImage)
      : selectedImage_(std::move(selectedImage)) {
    setTitle(std::move(title));
    setImage(std::move(image));
  }
  std::shared_ptr<UIImage> selectedImage() const { return selectedImage_; }
  void setSelectedImage(std::shared_ptr<UIImage> image) { selectedImage_ = std::move(image); }
  // nullopt: no badge; "" a dot-less empty badge as on the home platform.
  const std::optional<std::string>& badgeValue() const { return badgeValue_; }
  void setBadgeValue(std::optional<std::string> value) {
    if (value == badgeValue_) return;
    badgeValue_ = std::move(value);
    if (changeHandler_) changeHandler_();
  }
  // Called after the badge changed; the tab bar showing the item sets it, to draw the new badge.
  void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }
  std::optional<UIColor> titleColor(bool selected) const { return selected ? selectedTitleColor_ : titleColor_; }
  void setTitleColor(std::optional<UIColor> color, bool selected) {
    (selected ? selectedTitleColor_ : titleColor_) = color;
  }

 private:
  std::shared_ptr<UIImage> selectedImage_;
  std::optional<std::string> badgeValue_;
  std::function<void()> changeHandler_;
  std::optional<UIColor> titleColor_;
  std::optional<UIColor> selectedTitleColor_;
};
