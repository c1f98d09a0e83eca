/*
 * Adds a title and a share button to the base web page, and hands each tap on the button to the
 * delegate with the stored index, provided the delegate still exists.
 */
#include "discover/news/zu_article_web_view_controller.h"

#include "app/uiviewcontroller_navbar.h"
#include "platform/ui/image.h"
#include "platform/ui/target_action.h"

void ZUBaseWebViewSubclassController::initViews() {
  ZUBaseWebViewController::initViews();
  UIViewControllerNavBar::setCustomTitle(*this, "资讯详情");
  UIViewControllerNavBar::addRightBarButtonItem(
      *this, UIImage::imageNamed("icon_webShareItem"),
      tavi::bindAction(sharedAs<ZUBaseWebViewSubclassController>(), &ZUBaseWebViewSubclassController::shareItemClick));
}

void ZUBaseWebViewSubclassController::shareItemClick() {
  if (auto d = delegate.lock()) d->webViewShareItemClick(index);
}
