// ZUContactTableViewCell: a row of the address-book contacts: the name, the user's tavi account or
// the number, and on the right either the state ("已添加", "等待验证") or the button, in its invite
// look (selected, white) or its add look (grey). Made from the interface file
// "ZUContactTableViewCell" (registerContactCellNib). Main thread only.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UILabel;
class ZUContactModel;
class ZUContactTableViewCell;

class ZUContactTableViewCellDelegate {
 public:
  virtual ~ZUContactTableViewCellDelegate() = default;
  virtual void contactCellButtonDidTaped(ZUContactTableViewCell& cell, UIButton& button,
                                         const std::shared_ptr<ZUContactModel>& dataModel) = 0;
};

class ZUContactTableViewCell : public UITableViewCell {
 public:
  static constexpr const char* kNib = "ZUContactTableViewCell";
  using UITableViewCell::UITableViewCell;

  std::shared_ptr<UIImageView> portraitImageView;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> taviAccountLabel;
  std::shared_ptr<UILabel> statusLabel;
  std::shared_ptr<UIButton> actionButton;
  std::shared_ptr<ZUContactModel> dataModel;
  void setCellDelegate(const std::shared_ptr<ZUContactTableViewCellDelegate>& delegate) { cellDelegate_ = delegate; }

  // The contact with its entry of the state answer (nullptr: no state known).
  void displayCellWithModel(const ZUContactModel& contact, const nlohmann::ordered_json* statusInfo);
  // The request is sent: "等待验证" in place of the button.
  void changeStatusToWarting();
  void actionButtonTapped();
  // Places the state and the button at the cell's own right edge, the texts before them.
  void layoutSubviews() override;

 private:
  std::weak_ptr<ZUContactTableViewCellDelegate> cellDelegate_;
};

void registerContactCellNib();
