/*
 * Fills the class registry with the discover screens and then has each group of them register its
 * interface files, so that a screen can later be made from its name alone. One function does it
 * all and keeps no state of its own. Each class is registered with the name of its parent class.
 */
#include "discover/discover_screens.h"

#include "discover/news/zu_article_web_view_controller.h"
#include "discover/news/zu_consultation_controller.h"
#include "discover/news/zu_consultation_details_view_controller.h"
#include "discover/news/zu_consultation_share_menu_view.h"
#include "discover/news/zu_consultation_views.h"
#include "discover/ranking/zu_day_income_rank_view_controller.h"
#include "discover/zu_banner_view.h"
#include "discover/zu_discover_cells.h"
#include "discover/zu_discover_main_view_controller.h"
#include "discover/zu_discover_more_view_controllers.h"
#include "discover/zu_inquire_view_controller.h"
#include "discover/zu_inquire_list_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerDiscoverScreens() {
  // The names that other subsystems open come from the constants in discover_routes.h, so that
  // registration and lookup cannot drift apart; a screen without a constant there is registered
  // under a literal.
  tavi::registerClass<ZUInquireViewController>(kZUInquireClass, "ZUBaseViewController");
  tavi::registerClass<ZUDiscoverMainViewController>(kZUDiscoverMainClass, "ZUBaseViewController");
  tavi::registerClass<ZUDiscoverMoreDynamicViewController>("ZUDiscoverMoreDynamicViewController", "ZUBaseViewController");
  tavi::registerClass<ZUDiscoverMoreNewsViewController>("ZUDiscoverMoreNewsViewController", "ZUBaseViewController");
  tavi::registerClass<ZUConsultationController>(kZUConsultationClass, "ZUBaseViewController");
  tavi::registerClass<ZUConsultationDetailsViewController>(kZUConsultationDetailsClass, "ZUBaseViewController");
  // The parent here is the web screen class, not ZUBaseViewController as for the others, and the
  // name is the one the class itself holds.
  tavi::registerClass<ZUBaseWebViewSubclassController>(ZUBaseWebViewSubclassController::kClassName,
                                                       "ZUBaseWebViewController");
  // Interface files are registered apart from the classes: the class name makes the controller,
  // the interface file gives it its views.
  registerZUDiscoverMainViewControllerNib();
  registerZUInquireNibs();
  registerZUConsultationControllerNib();
  registerZUConsultationDetailsNibs();
  registerConsultationViewNibs();
  registerShareMenuNib();
  registerZUDiscoverMoreNibs();
  registerZUBannerNibs();
  registerDiscoverCellNibs();
  tavi::registerClass<ZUInquireListViewController>(kZUInquireListClass, "ZUBaseViewController");
  registerZUInquireListNibs();
  tavi::registerClass<ZUDayIncomeRankViewController>(kZUDayIncomeRankClass, "ZUBaseViewController");
  tavi::registerClass<ZUDayIncomeRankSimulatorViewController>("ZUDayIncomeRankSimulatorViewController", "ZUBaseViewController");
  tavi::registerClass<ZUDayIncomeRankRealViewController>("ZUDayIncomeRankRealViewController", "ZUBaseViewController");
  registerZUDayIncomeRankNibs();
}
