/*
 * Carries a value upwards along two chains: from a view through its superviews, and from a page
 * through its parent controllers. Views reach controllers through a table of weak bindings, and a
 * controller takes part by also being a PassParamReceiver, which is found by a cast at run time.
 * The value, its origin and its tag go through each step unchanged.
 */
#include "app/uiview_passparam.h"

#include "app/view_associations.h"
#include "platform/ui/view_controller.h"

namespace {

tavi::ViewAssociations<std::weak_ptr<UIViewController>>& bindings() {
  static tavi::ViewAssociations<std::weak_ptr<UIViewController>> table;
  return table;
}

}  // namespace

void PassParamReceiver::passParamFromViewController(const std::any& value,
                                                    const std::shared_ptr<UIViewController>& from,
                                                    const std::string& tag) {
  // The receiver and the controller are separate bases of one object, so this casts sideways from
  // one to the other. A receiver that is no controller has no parent, and the value ends there.
  if (auto* controller = dynamic_cast<UIViewController*>(this)) {
    UIViewControllerPassParam::forwardToParent(*controller, value, from, tag);
  }
}

std::shared_ptr<UIViewController> UIViewPassParam::bindViewController(const UIView& view) {
  const auto* bound = bindings().get(view);
  // Null has two causes: nothing was ever bound, or the bound controller is gone.
  return bound ? bound->lock() : nullptr;
}

void UIViewPassParam::setBindViewController(const std::shared_ptr<UIView>& view,
                                            const std::shared_ptr<UIViewController>& controller) {
  if (view) bindings().set(view, controller);
}

void UIViewPassParam::passParam(const std::shared_ptr<UIView>& view, const std::any& value,
                                const std::shared_ptr<UIView>& fromView, const std::string& tag) {
  if (!view) return;
  // The call climbs to the top before any controller is told, so the outermost bound controller
  // hears the value first. With a cell in a list in a root view, the order is root, list, cell.
  if (auto superview = view->superview()) passParam(superview, value, fromView, tag);
  if (auto controller = bindViewController(*view)) {
    UIViewControllerPassParam::passParamFromView(*controller, value, fromView, tag);
  }
}

void UIViewControllerPassParam::passParamFromView(UIViewController& controller, const std::any& value,
                                                  const std::shared_ptr<UIView>& fromView, const std::string& tag) {
  if (auto* receiver = dynamic_cast<PassParamReceiver*>(&controller)) receiver->passParamFromView(value, fromView, tag);
}

void UIViewControllerPassParam::passParamFromViewController(UIViewController& controller, const std::any& value,
                                                            const std::shared_ptr<UIViewController>& from,
                                                            const std::string& tag) {
  if (auto* receiver = dynamic_cast<PassParamReceiver*>(&controller)) {
    receiver->passParamFromViewController(value, from, tag);
  } else {
    // Together with forwardToParent this climbs one parent per round until a receiver is found or
    // no parent is left. A receiver that overrides the handling ends the climb unless it forwards
    // the value itself.
    forwardToParent(controller, value, from, tag);
  }
}

void UIViewControllerPassParam::forwardToParent(UIViewController& controller, const std::any& value,
                                                const std::shared_ptr<UIViewController>& from, const std::string& tag) {
  if (auto parent = controller.parentViewController()) passParamFromViewController(*parent, value, from, tag);
}
