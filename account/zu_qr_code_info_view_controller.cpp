#include "account/zu_qr_code_info_view_controller.h"

#include "account/profile/zu_profile_manager.h"
#include "account/zu_qr_code_view.h"
#include "app/uiviewcontroller_navbar.h"
#include "platform/ui/image.h"

void ZUQRCodeInfoViewController::initViews() {
  setTitle(ZUProfileManager::manager().nickName().value_or(""));
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  auto card = ZUQRCodeView::create();
  card->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
  card->setUserInteractionEnabled(false);
  view()->addSubview(card);
  cardView = card;
}
