#include "platform/ui/list_test_helpers.h"

namespace tavi {

std::shared_ptr<AlertPresentation> topAlert() {
  auto alerts = visibleAlerts();
  return alerts.empty() ? nullptr : alerts.back();
}

bool chooseAlertAction(const std::string& title) {
  auto alert = topAlert();
  return alert && alert->chooseButton(title);
}

}  // namespace tavi
