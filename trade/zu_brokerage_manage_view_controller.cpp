/*
 * Shows the user's brokers as a table in which each row's button reflects how that account is
 * bound. The list is not kept in the screen: the request's answer replaces the profile manager's
 * shared broker array, and the table's data source reads that array on every reload. A tap on a
 * row's login button goes from the cell to its delegate, this controller, which opens the login
 * screen with the account and company the cell stored when it was rendered.
 */
#include "trade/zu_brokerage_manage_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/target_action.h"
#include "trade/zu_trade_common.h"
#include "trade/zu_trade_login_view_controller.h"

using Json = nlohmann::ordered_json;

namespace {

using trade::rgb;

const UIColor kButtonGrey = rgb(74, 74, 74);

namespace zu_brokerage_manage_view_controller {
// Builds the cell in code for a width of 375 points; layoutSubviews adapts it to the real width.
// The cell's outlets are weak, so it is the content view that keeps the subviews alive after this
// function returns.
std::vector<std::shared_ptr<tavi::Object>> buildCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUBrokerageManageCell>(UITableViewCellStyle::Default, ZUBrokerageManageCell::kClassName);
  cell->setFrame(CGRectMake(0, 0, 375, 76));
  auto avatar = std::make_shared<UIImageView>(CGRectMake(15, 16, 44, 44));
  avatar->layer().setCornerRadius(22);
  avatar->setClipsToBounds(true);
  auto corner = std::make_shared<UIImageView>(CGRectMake(45, 12, 16, 16));
  corner->setBackgroundColor(trade::riseColor());
  corner->layer().setCornerRadius(8);
  auto name = trade::makeLabel(CGRectMake(70, 16, 180, 24), 16, rgb(51, 51, 51), NSTextAlignment::Left);
  auto extra = trade::makeLabel(CGRectMake(70, 40, 180, 20), 12, rgb(135, 135, 135), NSTextAlignment::Left);
  auto button = trade::makeButton(CGRectMake(285, 23, 76, 30), "", 13, UIColor::whiteColor());
  for (const auto& v : std::vector<std::shared_ptr<UIView>>{avatar, corner, name, extra, button}) cell->contentView()->addSubview(v);
  cell->brokerAvatarIcon = avatar;
  cell->onUserCornerIcon = corner;
  cell->brokerNameLabel = name;
  cell->borkerExtraInfoLabel = extra;
  cell->controlButton = button;
  return {cell};
}
}  // namespace zu_brokerage_manage_view_controller

}  // namespace

void registerBrokerageManageNibs() {
  // The table registers and dequeues the cell under this same class name, so the three uses must
  // agree.
  tavi::InterfaceBuilder::registerNib(ZUBrokerageManageCell::kClassName,
                                      zu_brokerage_manage_view_controller::buildCell);
}

// ---- Cell

void ZUBrokerageManageCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  if (auto button = controlButton.lock()) {
    button->layer().setCornerRadius(15);
    button->setClipsToBounds(true);
  }
  // The in-use badge stays hidden until renderBorker finds a row that needs it.
  if (auto corner = onUserCornerIcon.lock()) corner->setHidden(true);
}

// Keeps the button at the right edge and ends both labels 10 points before it. At width 375 the
// button starts at 285, and a label starting at 70 becomes 375 - 100 - 70 = 205 wide, ending at
// 275.
void ZUBrokerageManageCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGFloat width = contentView()->bounds().size.width;
  if (auto button = controlButton.lock()) button->setFrame(CGRectMake(width - 90, 23, 76, 30));
  for (const auto* label : {&brokerNameLabel, &borkerExtraInfoLabel}) {
    if (auto l = label->lock()) {
      CGRect f = l->frame();
      f.size.width = width - 100 - f.origin.x;
      l->setFrame(f);
    }
  }
}

// Fills the cell from one broker dictionary. Cells are reused, so each handled bind status must
// set title, image, colours, border and targets anew instead of relying on what the previous row
// left.
void ZUBrokerageManageCell::renderBorker(const Json& broker, bool isOnUse) {
  // Kept for the login tap: the delegate reads both values from the cell, not from the broker
  // array.
  fundAccount = trade::countOf(broker, "fund_account_no");
  companyId = trade::countOf(broker, "company_id");
  if (auto avatar = brokerAvatarIcon.lock()) {
    tavi::setImageWithURL(avatar, tavi::stringValue(broker, "company_avastar"), UIImage::imageNamed("icon_avatar_default"));
  }
  if (auto l = brokerNameLabel.lock()) l->setText(tavi::stringValue(broker, "company_name"));
  if (auto l = borkerExtraInfoLabel.lock()) l->setText(tavi::stringValue(broker, "company_profile"));
  auto button = controlButton.lock();
  auto corner = onUserCornerIcon.lock();
  if (!button || !corner) return;
  auto self = sharedAs<ZUBrokerageManageCell>();
  // Common look of the bind, expired and login buttons. It also drops the targets this cell added
  // for an earlier row; otherwise a button reused from a bind row would still run actionBind after
  // turning into a login button. A case must therefore add its own target after calling this.
  auto greyButton = [&](const char* title) {
    corner->setHidden(true);
    button->setImage(nullptr, UIControlStateNormal);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->setBackgroundColor(kButtonGrey);
    button->removeTarget(self.get(), std::string(), UIControlEventAllEvents);
  };
  // Status 3 offers binding, 2 shows an expired binding with no action, and 1 is a bound account
  // that is either in use or can be logged in to.
  switch (tavi::integerValue(broker, "bind_status")) {
    case 3:
      greyButton("绑定");
      button->layer().setBorderWidth(0);
      button->addTarget(self, &ZUBrokerageManageCell::actionBind, UIControlEventTouchUpInside);
      break;
    case 2:
      greyButton("绑定失效");
      button->layer().setBorderWidth(0);
      break;
    case 1:
      // Either condition is enough: a bound row with company_status 2 shows the in-use icon even
      // when isOnUse is false. With another company_status and isOnUse false, the row gets the
      // outlined login button.
      if (tavi::integerValue(broker, "company_status") == 2 || isOnUse) {
        corner->setHidden(false);
        button->setBackgroundColor(UIColor::whiteColor());
        button->setImage(UIImage::imageNamed("icon_broker_onuse"), UIControlStateNormal);
        button->layer().setBorderWidth(0);
        button->setTitle("", UIControlStateNormal);
        button->removeTarget(self.get(), std::string(), UIControlEventAllEvents);
      } else {
        greyButton("登录");
        button->layer().setBorderWidth(1);
        button->layer().setBorderColor(kButtonGrey);
        button->addTarget(self, &ZUBrokerageManageCell::actionLogin, UIControlEventTouchUpInside);
      }
      break;
    default:
      break;
  }
}

void ZUBrokerageManageCell::actionLogin() {
  if (auto d = delegate.lock()) d->brokerageManageCellShouldTradeLogin(*this);
}

// ---- Screen

void ZUBrokerageManageViewController::initViews() {
  UIViewControllerNavBar::setCustomTitle(*this, "券商管理");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  UIViewControllerNavBar::addRightBarButtonItem(
      *this, nullptr, std::string("开户"), UIFont::systemFontOfSize(16), rgb(117, 117, 117),
      tavi::bindAction(sharedAs<ZUBrokerageManageViewController>(), &ZUBrokerageManageViewController::actionOpenAccount));
  view()->setBackgroundColor(trade::pageGrey());
  tableView_ = tavi::makeUI<UITableView>(view()->bounds(), UITableViewStyle::Plain);
  tableView_->setBackgroundColor(trade::pageGrey());
  tableView_->registerNib(ZUBrokerageManageCell::kClassName, ZUBrokerageManageCell::kClassName);
  tableView_->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  tableView_->setDataSource(sharedAs<ZUBrokerageManageViewController>());
  tableView_->setDelegate(sharedAs<ZUBrokerageManageViewController>());
  view()->addSubview(tableView_);
  trade::pinUnderNavigationBar(*this, tableView_);
  // Comes last because the answer reloads tableView_, which must exist by then. Until it arrives
  // the table shows whatever the shared array already holds.
  requestBrokerList();
}

void ZUBrokerageManageViewController::requestBrokerList() {
  // The callback holds the screen weakly, so a pending request does not keep a closed screen
  // alive, and a late answer is dropped.
  std::weak_ptr<ZUBrokerageManageViewController> weak = sharedAs<ZUBrokerageManageViewController>();
  ZURequestManager::manager().requestNodeTradeWithFunctionName(
      "func_company_query", nullptr, nullptr, [weak](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        // Without a result the shared list stays as it was and the table is not reloaded.
        if (!self || !result) return;
        ZUProfileManager::manager().brokerArray() = trade::dataList(*result, "func_company_query");
        self->tableView_->reloadData();
      });
}

// Compares account numbers only; the company takes no part. With no account in use the stored
// value is not an object and no row matches.
bool ZUBrokerageManageViewController::checkBrokerIsOnUse(const Json& broker) {
  const Json& onUse = ZUProfileManager::manager().brokerDictOnUse();
  if (!onUse.is_object()) return false;
  return trade::countOf(broker, "fund_account_no") == tavi::stringValue(onUse, "busin_account");
}

void ZUBrokerageManageViewController::actionOpenAccount() { showAlertWithMessage(kNotOffered); }

void ZUBrokerageManageViewController::brokerageManageCellShouldTradeLogin(ZUBrokerageManageCell& cell) {
  auto login = tavi::makeUI<ZUTradeLoginViewController>();
  // Both values are set before the push, so the login screen has them when it appears.
  login->setFundAccount(cell.fundAccount);
  login->setCompanyId(cell.companyId);
  trade::push(*this, login, true);
}

long ZUBrokerageManageViewController::numberOfRowsInSection(UITableView&, long) {
  const Json& brokers = ZUProfileManager::manager().brokerArray();
  // Before a list has been stored the value may not be an array, which counts as no rows.
  return brokers.is_array() ? static_cast<long>(brokers.size()) : 0;
}

UITableViewCellPtr ZUBrokerageManageViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  // Relies on initViews having registered this identifier with a nib that builds a
  // ZUBrokerageManageCell, since the cast result is used directly.
  auto cell = std::dynamic_pointer_cast<ZUBrokerageManageCell>(
      table.dequeueReusableCellWithIdentifier(ZUBrokerageManageCell::kClassName, indexPath));
  cell->delegate = sharedAs<ZUBrokerageManageViewController>();
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  const Json& brokers = ZUProfileManager::manager().brokerArray();
  // The array is shared and can be replaced after the table counted its rows, so the index is
  // checked again; a row past the end returns its cell without rendering it.
  if (brokers.is_array() && indexPath.row < static_cast<long>(brokers.size())) {
    const Json& row = brokers[static_cast<size_t>(indexPath.row)];
    // The in-use state is worked out each time a row is shown, so a changed account appears at the
    // next reload.
    cell->renderBorker(row, checkBrokerIsOnUse(row));
  }
  return cell;
}
