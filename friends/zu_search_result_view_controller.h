// ZUSearchResultViewController: the result list every friend search bar shows while a person types
// (the conversation list's friend search, the contact picker, add friend, the address-book
// contacts). Its row kind decides the row and what a tap reports:
//   0 plain text row, 44 high, reports nothing;   1 friend row (ZUFriendsTableViewCell), 52, reports
//   the user;   2 plain text row, 50, reports an empty choice (the receiver reads its search text);
//   3 contact-picker row, 46, reports the user;   4 contact row (ZUContactTableViewCell, no server
//   state), 58, reports the contact;   any other: an empty plain row, 44, reports nothing.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace tavi {
class Object;
}

class ZUSearchResultCellDelegate {
 public:
  using Item = std::variant<std::string, std::shared_ptr<tavi::Object>>;
  virtual ~ZUSearchResultCellDelegate() = default;
  // The chosen item, or nothing (a kind-2 row).
  virtual void selectedResultInfo(const std::optional<Item>& item) = 0;
};

class ZUSearchResultViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  using Item = ZUSearchResultCellDelegate::Item;
  static constexpr const char* kCellId = "result cell";

  static std::shared_ptr<ZUSearchResultViewController> createInstance();

  // A non-zero kind replaces the current one (0 keeps it); the row for the kind is registered.
  void setResultCellType(long type);
  long resultCellType() const { return resultCellType_; }
  // Replaces the items and reloads; nothing for a missing list.
  void setResultDatasource(std::optional<std::vector<Item>> items);
  const std::vector<Item>& resultDatasource() const { return items_; }
  void setDelegate(const std::shared_ptr<ZUSearchResultCellDelegate>& delegate) { delegate_ = delegate; }
  void finishSelected(const std::optional<Item>& item);
  std::shared_ptr<UITableView> resultTableview() const { return table_; }
  long selectedType = 0;

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(items_.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

 private:
  std::shared_ptr<UITableView> table_;
  long resultCellType_ = 0;
  std::vector<Item> items_;
  std::weak_ptr<ZUSearchResultCellDelegate> delegate_;
};
