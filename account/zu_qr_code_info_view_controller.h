// ZUQRCodeInfoViewController ("我的二维码"): the signed-in user's own QR card as a screen of its
// own: the card of ZUQRCodeView, which a tap does not dismiss here, filled and asked for its code on
// every appearance; a failure goes to the console only (the request client shows the server's text).
// Needs nothing from its opener. Main thread only.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"

class ZUQRCodeView;

class ZUQRCodeInfoViewController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  std::weak_ptr<ZUQRCodeView> cardView;

  void initViews() override;
  void viewWillAppear(bool animated) override;
};
