// The two choosers under the chat tab's right navigation button. Both show titled items with images
// and report the index of the tapped one; what an index opens is the opener's.
//
// ZUConversationFunctionView: a full-screen panel below the navigation bar, (0, 64, W, H − 64) on the
// application's window: a light frosted backdrop and up to six round icons of side S = (W − 140) / 3,
// three per row, item i a view tagged 100 + i at ((i mod 3)(S + 40) + 30, (i div 3)(S + 54)) holding
// its image, its title and a button tagged 1000 + i. Opening drops the items 400 points with springs
// (damping 0.6725, delay (5 − i) × 0.26 / 3); closing raises them again (delay i × 0.26 / 3) and the
// first item to finish removes the panel. A tap on an item reports its index at once; a tap on the
// background closes the panel and tells the delegate.
//
// ZUPopMenuViewController: a 130 × 97 popover menu of three rows (icon left, title right, titles
// tagged 1000 + i); a tap on a title reports its index. Presented, its view covers the window: the
// white menu (contentView) hangs below sourceRect (window points) with an arrow pointing up at it,
// kept 10 points from the window's edges, and a tap anywhere else dismisses it.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "app/zu_reusable_controls.h"

class UIButton;
class UIImage;
class UIImageView;
class UIGestureRecognizer;

class ZUConversationFunctionViewDelegate {
 public:
  virtual ~ZUConversationFunctionViewDelegate() = default;
  virtual void itemDidSelected(long /*index*/) {}
  virtual bool respondsToTapForDismissFunctionView() const { return false; }
  virtual void tapForDismissFunctionView() {}
};

class ZUConversationFunctionView : public ZUBaseView {
 public:
  static constexpr CGFloat kDrop = 400;
  static constexpr double kDamping = 0.6725;
  static constexpr double kStagger = 0.26 / 3;

  // The panel, opened on the application delegate's window. `view` is not used.
  static std::shared_ptr<ZUConversationFunctionView> showInView(const std::shared_ptr<UIView>& view,
                                                               std::vector<std::shared_ptr<UIImage>> images,
                                                               std::vector<std::string> titles);
  ZUConversationFunctionView(std::vector<std::shared_ptr<UIImage>> images, std::vector<std::string> titles);
  void didInit() override;

  // Closes with the rising animation; the panel leaves the window when the first item has risen.
  void dismissFunctionView();
  void setDelegate(std::weak_ptr<ZUConversationFunctionViewDelegate> value) { delegate = std::move(value); }
  // The side of an icon on a screen `width` points wide.
  static CGFloat iconSide(CGFloat width) { return (width - 80 - 60) / 3; }

  std::vector<std::shared_ptr<UIImage>> images;
  std::vector<std::string> titles;
  std::shared_ptr<UIView> bgImageView;
  std::shared_ptr<UIView> backGroundView;
  std::shared_ptr<UIView> contentView;
  std::weak_ptr<ZUConversationFunctionViewDelegate> delegate;

  void itemBtnClick(UIButton* button);

 private:
  void loadSubViews();
  void show();
  void dismissView();
  bool removed_ = false;
};

class ZUPopMenuViewController;

class ZUPopMenuControllerDelegate {
 public:
  virtual ~ZUPopMenuControllerDelegate() = default;
  virtual void popMenuViewController(ZUPopMenuViewController& menu, long index) = 0;
};

class ZUPopMenuViewController : public ZUBaseViewController {
 public:
  static constexpr CGSize kContentSize{130, 97};

  ZUPopMenuViewController(std::vector<std::string> names, std::vector<std::string> imageNames)
      : itemNames(std::move(names)), itemImages(std::move(imageNames)) {}

  std::vector<std::string> itemNames;
  std::vector<std::string> itemImages;
  std::weak_ptr<ZUPopMenuControllerDelegate> delegate;
  void setDelegate(std::weak_ptr<ZUPopMenuControllerDelegate> value) { delegate = std::move(value); }
  CGSize preferredContentSize() const { return kContentSize; }

  // What the menu points at, in the window's points; empty: the menu sits at the top right.
  CGRect sourceRect = CGRectZero;
  // The menu itself (the rows), and the arrow above it.
  std::shared_ptr<UIView> contentView;
  std::shared_ptr<UIView> arrowView;

  void loadView() override;
  void viewDidLayoutSubviews() override;
  void tapHandler(UIGestureRecognizer* recognizer);

 private:
  void initSubviewAndLayout();
  void outsideTapped(UIGestureRecognizer* recognizer);
};
