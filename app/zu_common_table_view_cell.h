// ZUCommonTableViewCell: the settings-list cell in three layouts, kept in the interface file
// "ZUCommonTableViewCell" (register it with registerZUCommonTableViewCellNib): "commonCellFirst"
// (thumbnail and text), "commonCellSecond" (text and right-hand text), "commonCellThird" (text and
// switch). Outlets are weak. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/table_view.h"

class ZUCommonTableViewCell;

class ZUCommonTableViewCellDelegate {
 public:
  virtual ~ZUCommonTableViewCellDelegate() = default;
  virtual void switchValueChangedAtCell(ZUCommonTableViewCell& /*cell*/) {}
};

class ZUCommonTableViewCell : public UITableViewCell {
 public:
  static constexpr const char* kFirst = "commonCellFirst";
  static constexpr const char* kSecond = "commonCellSecond";
  static constexpr const char* kThird = "commonCellThird";

  using UITableViewCell::UITableViewCell;

  // A waiting reusable cell of the table with the identifier, else a new cell of that layout from
  // the interface file; nullptr for any other identifier.
  static std::shared_ptr<ZUCommonTableViewCell> commonCellWithTableview(UITableView& tableView,
                                                                        const std::string& type);
  // The switch's action: tells the delegate.
  void switchValueChanged(UISwitch* sender);
  // Places the labels and the switch from the cell's own width, whatever width it was made at.
  void layoutSubviews() override;

  std::shared_ptr<ZUCommonTableViewCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ZUCommonTableViewCellDelegate>& delegate) { delegate_ = delegate; }

  std::weak_ptr<UIImageView> thumb;
  std::weak_ptr<UILabel> mytextLabel;
  std::weak_ptr<UILabel> mySecondTextLabel;
  std::weak_ptr<UILabel> mySecondRightTextLabel;
  std::weak_ptr<UILabel> myThirdTextLabel;
  std::weak_ptr<UISwitch> myThirdSwitch;

 private:
  std::weak_ptr<ZUCommonTableViewCellDelegate> delegate_;
};

// Registers the interface file "ZUCommonTableViewCell" (its three cells, in layout order).
void registerZUCommonTableViewCellNib();
