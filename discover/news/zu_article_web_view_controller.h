// ZUBaseWebViewSubclassController ("资讯详情"): an article's web page. Its share item asks the channel
// page that opened it to share the article of the row it was opened from, whatever the page shows
// after in-page navigation. Main thread only.
#pragma once

#include <memory>

#include "app/zu_base_web_view_controller.h"
#include "discover/discover_routes.h"

class consultationShareDelegate {
 public:
  virtual ~consultationShareDelegate() = default;
  virtual void webViewShareItemClick(long index) = 0;
};

class ZUBaseWebViewSubclassController : public ZUBaseWebViewController, public ZUArticleScreen {
 public:
  using ZUBaseWebViewController::ZUBaseWebViewController;
  static constexpr const char* kClassName = "ZUBaseWebViewSubclassController";

  long index = 0;
  std::weak_ptr<consultationShareDelegate> delegate;

  void setIndex(long value) override { index = value; }
  void initViews() override;
  void shareItemClick();
};
