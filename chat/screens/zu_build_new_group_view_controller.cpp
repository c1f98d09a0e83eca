#include "chat/screens/zu_build_new_group_view_controller.h"

#include "app/zu_im_models.h"
#include "app/zu_hint_tool.h"

void ZUBuildNewGroupViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle("选择好友");
}

void ZUBuildNewGroupViewController::actionConfirm() {
  if (selectedItems.empty()) {
    ZUHintTool::tool().showTextHUD(kEmptyChoice);
    return;
  }
  if (isTrack && countOfPre + static_cast<long>(selectedItems.size()) > kTrackMax) {
    ZUHintTool::tool().showTextHUD(kTrackLimit);
    return;
  }
  auto keep = sharedAs<ZUBuildNewGroupViewController>();
  if (auto target = delegate.lock()) target->viewControllerDidSelectedItem(*this, selectedItems);
  actionBack();
}
