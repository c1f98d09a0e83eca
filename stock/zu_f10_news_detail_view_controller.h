// ZUF10NewsDetailViewController: the text of one open-API news item (company news, announcement
// or research report) in a web view. A Hong Kong announcement (news type 3) is its PDF document
// from the announcement host, over HTTPS, the product code and the item's id percent-encoded in the
// path. Every other type fills the resource page "F10News" by calling its showF10News with title,
// source line and text, each passed as a JSON string literal so that no quote in them can end the
// call or add script. The opener sets the item, the news type and the product code before pushing.
// Main thread only; make it with makeUI.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/zu_base_view_controller.h"
#include "platform/ui/wk_web_view.h"
#include "stock/zu_news_dict_receiver.h"

class ZUF10NewsDetailViewController : public ZUBaseViewController,
                                      public WKNavigationDelegate,
                                      public ZUNewsDictReceiver {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  long newsType = 0;
  nlohmann::ordered_json newsDict;
  std::string prodCode;
  void setNewsDict(const nlohmann::ordered_json& dict) override { newsDict = dict; }
  void setNewsType(long type) { newsType = type; }
  void setProdCode(std::string code) { prodCode = std::move(code); }
  std::shared_ptr<WKWebView> webView;

  // The screen title of a news type ("" for none).
  static std::string titleForNewsType(long newsType);
  // The announcement document's address ("" without a configured host).
  static std::string documentAddress(const std::string& prodCode, const nlohmann::ordered_json& newsId);
  // The page call for an item: showF10News("title","source line","text").
  static std::string showNewsScript(const nlohmann::ordered_json& item, long newsType);

  void initViews() override;
  void viewWillLayoutSubviews() override;
  void didFinishNavigation(WKWebView& webView) override;
};
