/*
 * Builds the pre-login overlay and the account-opening cell in code and registers each builder
 * under the name its class is loaded by, so registerTradeAccountScreenNibs has to run before
 * either is loaded. A builder lays its views out at a width of 375 points and hands them over
 * through weak outlets; the view tree is what keeps them alive. Layout passes then refit the
 * frames to the real width. Taps on the overlay's buttons leave through two blocks set by whoever
 * shows it.
 */
#include "trade/zu_trade_account_screens.h"

#include <algorithm>

#include "app/uiview_shadow.h"
#include "app/uiviewcontroller_navbar.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/target_action.h"
#include "trade/zu_trade_common.h"

namespace {

using trade::rgb;

// A box of the overlay: a title, a line under it, and a coloured corner mark.
std::shared_ptr<UIView> makeBox(CGRect frame, const char* title, const char* detail, UIColor mark) {
  // The texts start 20 points in and end 20 points before the right edge: a box 345 wide gives
  // them 305. Flexible widths keep those margins when a layout pass resizes the box, while the
  // stripe stays 5 points wide.
  auto box = std::make_shared<UIView>(frame);
  box->setBackgroundColor(UIColor::whiteColor());
  box->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  auto stripe = std::make_shared<UIView>(CGRectMake(0, 0, 5, frame.size.height));
  stripe->setBackgroundColor(mark);
  box->addSubview(stripe);
  auto name = trade::makeLabel(CGRectMake(20, 22, frame.size.width - 40, 26), 20, rgb(51, 51, 51), NSTextAlignment::Left);
  name->setText(title);
  name->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  box->addSubview(name);
  auto line = trade::makeLabel(CGRectMake(20, 54, frame.size.width - 40, 36), 13, rgb(135, 135, 135), NSTextAlignment::Left);
  line->setNumberOfLines(2);
  line->setText(detail);
  line->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  box->addSubview(line);
  return box;
}

std::vector<std::shared_ptr<tavi::Object>> buildPreLogin(const std::shared_ptr<UIResponder>& owner) {
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, 375, 603));
  view->setBackgroundColor(trade::pageGrey());
  // The tops 20, 150, 290 and 350 and the button height 44 are written again in
  // viewDidLayoutSubviews, which has the last word on the frames; a change here needs the same
  // change there.
  auto huShen = makeBox(CGRectMake(15, 20, 345, 110), "沪深A股", "登录券商资金账号，实盘交易沪深A股", trade::riseColor());
  auto gangMei = makeBox(CGRectMake(15, 150, 345, 110), "港美股", "开通港美股账户，交易港股与美股", rgb(74, 144, 226));
  view->addSubview(huShen);
  view->addSubview(gangMei);
  auto open = trade::makeButton(CGRectMake(15, 290, 345, 44), "立即开户", 16, trade::riseColor());
  open->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  auto login = trade::makeButton(CGRectMake(15, 350, 345, 44), "交易登录", 16, UIColor::whiteColor());
  login->setBackgroundColor(trade::riseColor());
  login->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  view->addSubview(open);
  view->addSubview(login);
  // Only an owner of this class gets the view, the outlets and the button targets; with another
  // owner, or none, the view is just returned. The outlets are weak, so they stay valid only while
  // the boxes and buttons remain in the view.
  if (auto screen = std::dynamic_pointer_cast<ZUTradePreLoginListViewController>(owner)) {
    screen->setView(view);
    screen->huShenView = huShen;
    screen->gangMeiView = gangMei;
    screen->openAccountBtn = open;
    screen->tradeLoginBtn = login;
    open->addTarget(screen, &ZUTradePreLoginListViewController::actionQuickOpenAccount, UIControlEventTouchUpInside);
    login->addTarget(screen, &ZUTradePreLoginListViewController::actionTradeLogin, UIControlEventTouchUpInside);
  }
  return {view};
}

// The owner is not used: the cell carries its own outlet, and the rows are filled later by
// cellForRowAtIndexPath.
std::vector<std::shared_ptr<tavi::Object>> buildQuickOpenCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUQuickOpenAccountCell>(UITableViewCellStyle::Default, ZUQuickOpenAccountCell::kClassName);
  cell->setFrame(CGRectMake(0, 0, 375, 130));
  cell->setBackgroundColor(UIColor::clearColor());
  // Built at 375 points; the box and its texts follow the cell's own width (320 on a small phone).
  auto box = std::make_shared<UIView>(CGRectMake(15, 10, 345, 110));
  box->setBackgroundColor(UIColor::whiteColor());
  box->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  auto title = trade::makeLabel(CGRectMake(20, 20, 305, 24), 17, rgb(51, 51, 51), NSTextAlignment::Left);
  title->setText("手机开户");
  // Tags 1 and 2 are how cellForRowAtIndexPath finds the title and the detail again, since only
  // the box has an outlet.
  title->setTag(1);
  auto detail = trade::makeLabel(CGRectMake(20, 52, 305, 40), 13, rgb(135, 135, 135), NSTextAlignment::Left);
  detail->setNumberOfLines(2);
  detail->setTag(2);
  for (const auto& label : {title, detail}) label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  box->addSubview(title);
  box->addSubview(detail);
  cell->contentView()->addSubview(box);
  // Needed by layoutSubviews to fit the width and by cellForRowAtIndexPath to reach the texts and
  // the shadow.
  cell->boxView = box;
  return {cell};
}

}  // namespace

void registerTradeAccountScreenNibs() {
  // This name must match the class name of the screen letter for letter, as it is the key the
  // interface is looked up by; the cell takes its key from kClassName instead.
  tavi::InterfaceBuilder::registerNib("ZUTradePreLoginListViewController", buildPreLogin);
  tavi::InterfaceBuilder::registerNib(ZUQuickOpenAccountCell::kClassName, buildQuickOpenCell);
}

// ---- Pre-login overlay

void ZUTradePreLoginListViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  if (auto open = openAccountBtn.lock()) {
    open->layer().setBorderColor(trade::riseColor());
    open->layer().setBorderWidth(1);
    open->setHidden(true);
  }
  if (auto login = tradeLoginBtn.lock()) login->setHidden(true);
  for (const auto* box : {&huShenView, &gangMeiView}) {
    if (auto b = box->lock()) UIViewShadow::addDefaultShadow(*b);
  }
}

void ZUTradePreLoginListViewController::viewDidLayoutSubviews() {
  ZUBaseViewController::viewDidLayoutSubviews();
  const auto root = view();
  CGFloat top = 0;
  // Measures how far the bar reaches into this view, in the view's own coordinates. With the bar's
  // lower edge at 64, a view starting at 0 gets top 64 and its first box at 84; a view that itself
  // starts at 64 gets 0 and its first box at 20. A view higher up than that would give a negative
  // value, cut to 0. Without a window the two cannot be related, so top stays 0 until a later
  // pass.
  if (auto navigation = navigationController(); navigation && !navigation->isNavigationBarHidden() && root->window()) {
    auto bar = navigation->navigationBar();
    top = std::max<CGFloat>(0, CGRectGetMaxY(bar->convertRectToView(bar->bounds(), root.get())));
  }
  // Margins of 15 on both sides: a view 320 wide gives 290. The floor of 0 covers a pass made
  // before the view has a size.
  const CGFloat width = std::max<CGFloat>(0, root->bounds().size.width - 30);
  const std::pair<const std::weak_ptr<UIView>*, CGFloat> boxes[] = {{&huShenView, 20}, {&gangMeiView, 150}};
  for (const auto& [box, y] : boxes) {
    // The height is read back from the box, so the 110 set by the builder stays in one place.
    if (auto b = box->lock()) b->setFrame(CGRectMake(15, top + y, width, b->frame().size.height));
  }
  if (auto open = openAccountBtn.lock()) open->setFrame(CGRectMake(15, top + 290, width, 44));
  if (auto login = tradeLoginBtn.lock()) login->setFrame(CGRectMake(15, top + 350, width, 44));
}

void ZUTradePreLoginListViewController::actionQuickOpenAccount() {
  // The block is optional, and calling an empty std::function throws, hence the test; the login
  // action does the same.
  if (quickOpenAccountBlock) quickOpenAccountBlock();
}

void ZUTradePreLoginListViewController::actionTradeLogin() {
  if (tradeLoginBlock) tradeLoginBlock();
}

// ---- Account opening

void ZUQuickOpenAccountCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  // Set from the content view's width after the base layout has run: 320 gives a box 290 wide. The
  // height of 110 with 10 above and below fills the row height of 130.
  if (auto box = boxView.lock()) box->setFrame(CGRectMake(15, 10, contentView()->bounds().size.width - 30, 110));
}

void ZUQuickOpenAccountViewController::initViews() {
  setTitle("开户");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  view()->setBackgroundColor(trade::pageGrey());
  auto table = tavi::makeUI<UITableView>(view()->bounds(), UITableViewStyle::Plain);
  table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  table->setBackgroundColor(trade::pageGrey());
  table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  // The class name serves both as nib name and as reuse identifier; cellForRowAtIndexPath dequeues
  // with the same one.
  table->registerNib(ZUQuickOpenAccountCell::kClassName, ZUQuickOpenAccountCell::kClassName);
  table->setDataSource(sharedAs<ZUQuickOpenAccountViewController>());
  table->setDelegate(sharedAs<ZUQuickOpenAccountViewController>());
  view()->addSubview(table);
  trade::pinUnderNavigationBar(*this, table);
  // The outlet is weak: the local pointer holds the table until addSubview, and from then on the
  // view does.
  tableView = table;
}

UITableViewCellPtr ZUQuickOpenAccountViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  // The cast relies on initViews having registered this identifier with the nib that builds this
  // class.
  auto cell = std::dynamic_pointer_cast<ZUQuickOpenAccountCell>(
      table.dequeueReusableCellWithIdentifier(ZUQuickOpenAccountCell::kClassName, indexPath));
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  // One pair per row, title then detail, in display order. The number of pairs has to equal
  // kBoxes, which is also the row count.
  static const char* const kTexts[][2] = {{"沪深A股开户", "身份证与银行卡在手，最快十分钟开通"},
                                          {"港美股开户", "一个账户交易港股与美股"},
                                          {"两融账户开户", "满足条件的用户可申请融资融券"}};
  if (auto box = cell->boxView.lock()) {
    // Written at every dequeue with the same values, so a reused cell looks like a new one.
    box->layer().setCornerRadius(6);
    box->layer().setShadowColor(UIColor::blackColor());
    box->layer().setShadowOffset(CGSizeMake(0, 0));
    box->layer().setShadowRadius(2);
    box->layer().setShadowOpacity(0.1f);
    // Rows 0 to 2 map straight to their pair; the remainder keeps any other row number inside the
    // table.
    const auto& texts = kTexts[indexPath.row % kBoxes];
    if (auto title = std::dynamic_pointer_cast<UILabel>(box->viewWithTag(1))) title->setText(texts[0]);
    if (auto detail = std::dynamic_pointer_cast<UILabel>(box->viewWithTag(2))) detail->setText(texts[1]);
  }
  return cell;
}

// ---- Trade password (titled only)

void ZUTradePasswdModifyViewController::initViews() {
  // The screen consists of its title and the back button; no content is added to the view.
  setTitle("修改交易密码");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
}
