#include "account/zu_qr_code_info_view_controller.h"

#include "account/zu_account_support.h"
#include "account/zu_qr_code_view.h"
#include "app/uiviewcontroller_navbar.h"
#include "platform/ui/image.h"

void ZUQRCodeInfoViewController::initViews() {
  setTitle("我的二维码");
  zu_account::addBackItem(*this);
  auto card = ZUQRCodeView::createCard();
  card->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
  card->setUserInteractionEnabled(false);
  view()->addSubview(card);
  cardView = card;
}

void ZUQRCodeInfoViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  auto card = cardView.lock();
  if (!card) return;
  // Asked again on every appearance: the name, the picture and the code may have changed meanwhile.
  card->loadInfo();
  card->requestCode(/*failureInCard=*/false);
}
