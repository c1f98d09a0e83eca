// The news lists of the F10 panel's news, announcement and research tabs (ZUF10NewsBaseView and a
// subclass per tab, so the panel keeps one list each), and their row ZUF10NewsCell, also used by
// the more-news screen. A list shows what the panel gives it, 75 points a row, without scrolling,
// with a "加载更多" button in its 75-point footer; it never pages by itself. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class UIButton;

class ZUF10NewsCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  void didInit() override;
  // Title and date of the item as they come ("" when missing).
  void renderNews(const nlohmann::ordered_json& item);
  // A selected row's box gets a darker, rounder border; deselected, the default one again.
  void setSelected(bool selected, bool animated) override;
  void layoutSubviews() override;

  std::weak_ptr<UIView> containerView;
  std::weak_ptr<UILabel> titleLabel, dateLabel;
};

class ZUF10NewsBaseView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr CGFloat kRowHeight = 75;
  static constexpr CGFloat kFooterHeight = 75;
  static constexpr const char* kLoadMoreTitle = "加载更多";

  using UIView::UIView;
  void didInit() override;

  const nlohmann::ordered_json& newsList() const { return newsList_; }
  // Shows the items (anything but an array shows none) and reloads the list.
  void setNewsList(const nlohmann::ordered_json& newsList);
  bool isEmpty() const { return !newsList_.is_array() || newsList_.empty(); }
  // All the list holds, its rows and the "加载更多" footer: the list does not scroll, so its owner
  // gives it this much room or the footer and the last rows are cut.
  CGFloat contentHeight();
  std::function<void()> loadMoreNewsBlock;
  std::function<void(const nlohmann::ordered_json& item)> selectANewsBlock;
  std::shared_ptr<UITableView> tableView();
  std::shared_ptr<UIView> loadMoreFooterView();
  std::shared_ptr<UIButton> loadMoreButton() const { return loadMoreButton_; }
  void actionLoadMoreNews(UIButton* sender);

  void layoutSubviews() override;
  long numberOfRowsInSection(UITableView&, long) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return kFooterHeight; }
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long) override { return loadMoreFooterView(); }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

 private:
  nlohmann::ordered_json newsList_;
  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<UIView> loadMoreFooterView_;
  std::shared_ptr<UIButton> loadMoreButton_;
};

class ZUF10NewsCompanyNewsView : public ZUF10NewsBaseView {
 public:
  using ZUF10NewsBaseView::ZUF10NewsBaseView;
  static std::shared_ptr<ZUF10NewsCompanyNewsView> create();
};

class ZUF10CompanyInterimAnnouncementView : public ZUF10NewsBaseView {
 public:
  using ZUF10NewsBaseView::ZUF10NewsBaseView;
  static std::shared_ptr<ZUF10CompanyInterimAnnouncementView> create();
};

class ZUF10CompanyResearchReportView : public ZUF10NewsBaseView {
 public:
  using ZUF10NewsBaseView::ZUF10NewsBaseView;
  static std::shared_ptr<ZUF10CompanyResearchReportView> create();
};

// Registers the row's interface file "ZUF10NewsCell" on a list.
void registerZUF10NewsCell(UITableView& table);
