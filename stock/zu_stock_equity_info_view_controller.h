// ZUStockEquityInfoViewController: the news text screen ("资讯正文") of an item of an index's market
// news list, pushed by the detail screen on "TapF10". It shows the item's title, "date  来自:media"
// and its text. Main thread only; make it with makeUI and the nib name of its class.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "app/zu_base_view_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"
#include "stock/zu_news_dict_receiver.h"

class ZUStockEquityInfoViewController : public ZUBaseViewController, public ZUNewsDictReceiver {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  nlohmann::ordered_json newsDict;
  void setNewsDict(const nlohmann::ordered_json& dict) override { newsDict = dict; }

  std::weak_ptr<UILabel> titleLabel, dateLabel;
  std::weak_ptr<UITextView> textView;
  std::weak_ptr<UIScrollView> scrollView;
  // The scrolling content's height (the interface file's height constraint).
  CGFloat contentHeight = 0;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillLayoutSubviews() override;
};

void registerZUStockEquityInfoViewControllerNib();
