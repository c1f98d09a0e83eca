// ZUF10NewsView: the tabbed panel below a mainland or Hong Kong stock's chart on the trend page:
// fund flow, company news, announcements, research reports and the F10 company-data page. It asks
// the open API for every list, shows one tab view at a time below its 37-point tab bar, and posts
// "F10Height" (an NSNumber double: the content height below the tab bar) for its owner to resize
// it. It opens no screen: "more" and a row tap go to the owner through the two blocks.
//
// Tabs by market: mainland 资金 新闻 公告 研报 F10; Hong Kong 新闻 公告 F10. Each tab's last height is
// kept (210 at start, 210 after fund flow, rows × 75 after a list, the measured F10 page). A late
// answer's height is recorded for the tab that asked and posted only while that tab is shown.
// Main thread only; make it with create().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/zu_page_menu.h"
#include "platform/ui/view.h"

class VTStock;
class ZUF10NewsFundFlowView;
class ZUF10NewsBaseView;
class ZUF10NewsCompanyNewsView;
class ZUF10CompanyInterimAnnouncementView;
class ZUF10CompanyResearchReportView;
class ZUF10WebView;

class ZUF10NewsView : public UIView, public ZUPageMenuDelegate {
 public:
  static constexpr CGFloat kMenuHeight = 37;
  static constexpr double kDefaultHeight = 210;
  static constexpr CGFloat kRowHeight = 75;
  static constexpr const char* kF10Height = "F10Height";

  using UIView::UIView;
  static std::shared_ptr<ZUF10NewsView> create();
  void didInit() override;

  std::shared_ptr<VTStock> stock() const { return stock_; }
  // Sets up the tabs of the stock's market (titles from the first call only), heights back to 210,
  // and chooses tab 0.
  void setStock(std::shared_ptr<VTStock> stock);
  std::function<void(long newsType)> loadMoreNewsBlock;
  std::function<void(const nlohmann::ordered_json& item, long newsType)> selectANewsBlock;

  const std::vector<std::string>& menuTitleArray() const { return menuTitleArray_; }
  std::shared_ptr<ZUPageMenu> pageMenu();
  std::shared_ptr<UIView> contentView();
  std::shared_ptr<ZUF10NewsFundFlowView> fundFlowView();
  std::shared_ptr<ZUF10NewsCompanyNewsView> companyNewsView();
  std::shared_ptr<ZUF10CompanyInterimAnnouncementView> companyInterimAnnounceView();
  std::shared_ptr<ZUF10CompanyResearchReportView> companyResearchReportView();
  std::shared_ptr<ZUF10WebView> f10WebView();
  std::shared_ptr<UIView> curInnerView() const { return curInnerView_.lock(); }
  long curPageIndex() const { return curPageIndex_; }
  const std::vector<double>& innerViewHeightArray() const { return innerViewHeightArray_; }

  // The open-API path of a news type (0 … 4), "" for others.
  static std::string newsPath(long newsType);
  // "<code>.<SS|SZ|HK…>", the open API's product code of the stock.
  static std::string prodCode(const VTStock& stock);
  // The F10 page of the stock for the signed-in user; "" without a configured host.
  static std::string f10Address(const VTStock& stock);

  void pageMenuDidChoseMenuItem(ZUPageMenu& menu, ZUPageMenuItem& item, long index) override;
  // Records the height for tab `pageIndex` and posts it when that tab is shown.
  void updateInnerViewHeight(double height, long pageIndex);

  void layoutSubviews() override;

 private:
  void showInnerView(const std::shared_ptr<UIView>& view);
  void showFundFlowView();
  void showNewsList(const std::shared_ptr<ZUF10NewsBaseView>& list, long newsType);
  void showF10View();
  void checkDataEmptyOfInnerView();
  void requestFundflow();
  void requestNewsWithDefaultParamsOnView(const std::shared_ptr<ZUF10NewsBaseView>& list, long newsType);
  void postHeight(double height);
  long marketType() const;

  std::shared_ptr<VTStock> stock_;
  std::vector<std::string> menuTitleArray_;
  std::shared_ptr<ZUPageMenu> pageMenu_;
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<ZUF10NewsFundFlowView> fundFlowView_;
  std::shared_ptr<ZUF10NewsCompanyNewsView> companyNewsView_;
  std::shared_ptr<ZUF10CompanyInterimAnnouncementView> companyInterimAnnounceView_;
  std::shared_ptr<ZUF10CompanyResearchReportView> companyResearchReportView_;
  std::shared_ptr<ZUF10WebView> f10WebView_;
  std::weak_ptr<UIView> curInnerView_;
  long curPageIndex_ = 0;
  std::vector<double> innerViewHeightArray_;
};
