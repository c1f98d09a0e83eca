// ZULocationItemViewController: the nearby list's prototype screen. Ten unfilled nearby rows, 88.5
// points high, under an 80-point header holding a small orange button that dismisses the screen.
// Opened presented, from the nearby screen's bar; asks nothing of anybody. Main thread only.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"
#include "platform/ui/table_view.h"

class UIButton;

class ZULocationItemViewController : public ZUBaseViewController,
                                     public UITableViewDataSource,
                                     public UITableViewDelegate {
 public:
  static constexpr long kRowCount = 10;
  static constexpr CGFloat kRowHeight = 88.5;
  static constexpr CGFloat kHeaderHeight = 80;

  ZULocationItemViewController();

  std::weak_ptr<UITableView> tableView;
  // The header's button, made with the header.
  std::shared_ptr<UIButton> backButton() const { return backButton_; }

  void initViews() override;
  void backAction();

  long numberOfRowsInSection(UITableView&, long) override { return kRowCount; }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return kHeaderHeight; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& table, long section) override;

 private:
  std::shared_ptr<UIButton> backButton_;
};
