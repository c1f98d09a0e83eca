// Toolbar and search bar.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/text.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/view.h"

class UITextField;
class UIButton;
class UISearchBar;

enum class UIBarStyle { Default, Black };

class UIToolbar : public UIView {
 public:
  UIToolbar() : UIToolbar(CGRectZero) {}
  explicit UIToolbar(CGRect frame);
  const std::vector<UIBarButtonItemPtr>& items() const { return items_; }
  // Custom views of the items become subviews, laid out left to right with the spaces.
  void setItems(std::vector<UIBarButtonItemPtr> items, bool animated = false);
  UIBarStyle barStyle() const { return barStyle_; }
  void setBarStyle(UIBarStyle style) { barStyle_ = style; setNeedsDisplay(); }
  std::optional<UIColor> barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> color) { barTintColor_ = color; setNeedsDisplay(); }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }
  void layoutSubviews() override;
  CGSize sizeThatFits(CGSize size) const override { return {size.width, 44}; }
  // The bar in its tint (unset: near white, or near black for the black style) under a hairline
  // along its top edge.
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  std::vector<UIBarButtonItemPtr> items_;
  UIBarStyle barStyle_ = UIBarStyle::Default;
  std::optional<UIColor> barTintColor_;
  bool translucent_ = true;
};

class UISearchBarDelegate {
 public:
  virtual ~UISearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(UISearchBar&) { return true; }
  virtual void searchBarTextDidBeginEditing(UISearchBar&) {}
  virtual bool searchBarShouldEndEditing(UISearchBar&) { return true; }
  virtual void searchBarTextDidEndEditing(UISearchBar&) {}
  virtual void textDidChange(UISearchBar&, const std::string& /*searchText*/) {}
  virtual bool shouldChangeTextInRange(UISearchBar&, tavi::Utf16Range /*range*/, const std::string& /*text*/) { return true; }
  virtual void searchBarSearchButtonClicked(UISearchBar&) {}
  virtual void searchBarCancelButtonClicked(UISearchBar&) {}
};

enum class UISearchBarStyle { Default, Prominent, Minimal };

// A search field with an optional cancel button. Typing in its field reaches the delegate as the
// search bar's own calls (begin, should-change, did-change, search button, end).
class UISearchBar : public UIView {
 public:
  UISearchBar() : UISearchBar(CGRectZero) {}
  explicit UISearchBar(CGRect frame);
  void didInit() override;
  ~UISearchBar() override;

  const std::string& text() const;
  void setText(std::string text);
  const std::string& placeholder() const;
  void setPlaceholder(std::string placeholder);
  std::shared_ptr<UISearchBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UISearchBarDelegate>& delegate) { delegate_ = delegate; }
  bool showsCancelButton() const { return showsCancelButton_; }
  void setShowsCancelButton(bool shows, bool animated = false);
  std::optional<UIColor> barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> color) { barTintColor_ = color; setNeedsDisplay(); }
  std::shared_ptr<UIImage> backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<UIImage> image) { backgroundImage_ = std::move(image); setNeedsDisplay(); }
  UISearchBarStyle searchBarStyle() const { return style_; }
  void setSearchBarStyle(UISearchBarStyle style) { style_ = style; setNeedsDisplay(); }
  // The field inside; made on first use (so tests can type into it).
  std::shared_ptr<UITextField> searchField();
  std::shared_ptr<UIButton> cancelButton();
  // The cancel button was tapped.
  void cancelButtonTapped();

  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void layoutSubviews() override;
  CGSize sizeThatFits(CGSize size) const override { return {size.width, 44}; }
  // The bar behind the field: the background image stretched over it, else the bar tint (unset: a
  // light grey); nothing in the minimal style. The field draws itself as a rounded box.
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  class FieldAdapter;
  std::shared_ptr<UITextField> field_;
  std::shared_ptr<UIButton> cancel_;
  std::shared_ptr<FieldAdapter> adapter_;
  std::weak_ptr<UISearchBarDelegate> delegate_;
  std::optional<UIColor> barTintColor_;
  std::shared_ptr<UIImage> backgroundImage_;
  UISearchBarStyle style_ = UISearchBarStyle::Default;
  bool showsCancelButton_ = false;
};
