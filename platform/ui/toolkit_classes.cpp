/*
 * Fills the class registry with the toolkit's views, controls, controllers and gesture
 * recognisers, pairing C++ types with their names and the names of their parents, so that tests
 * can look views up by a class name held in a string.
 */
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/pickers.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace tavi {

// resetUIState() calls this at both ends of a UITestBase test, so the same names are registered
// repeatedly in one process and the list has to stay repeatable.
void registerToolkitClasses() {
  registerClass<UIView>("UIView", "UIResponder");
  registerClass<UIWindow>("UIWindow", "UIView");
  registerClass<UILabel>("UILabel", "UIView");
  registerClass<UIImageView>("UIImageView", "UIView");
  registerClass<UIControl>("UIControl", "UIView");
  registerClass<UIButton>("UIButton", "UIControl");
  registerClass<UISwitch>("UISwitch", "UIControl");
  registerClass<UISegmentedControl>("UISegmentedControl", "UIControl");
  registerClass<UIPageControl>("UIPageControl", "UIControl");
  registerClass<UIActivityIndicatorView>("UIActivityIndicatorView", "UIView");
  registerClass<UIProgressView>("UIProgressView", "UIView");
  registerClass<UIPickerView>("UIPickerView", "UIView");
  registerClass<UIDatePicker>("UIDatePicker", "UIControl");
  registerClass<UIToolbar>("UIToolbar", "UIView");
  registerClass<UISearchBar>("UISearchBar", "UIView");
  // A text field is registered as a control, the text view below as a plain view, so code that
  // asks for UIControl by name must not expect both.
  registerClass<UITextField>("UITextField", "UIControl");
  registerClass<UITextView>("UITextView", "UIView");
  registerClass<UIViewController>("UIViewController", "UIResponder");
  registerClass<UINavigationController>("UINavigationController", "UIViewController");
  registerClass<UITabBarController>("UITabBarController", "UIViewController");
  registerClass<UIGestureRecognizer>("UIGestureRecognizer", "");
  registerClass<UITapGestureRecognizer>("UITapGestureRecognizer", "UIGestureRecognizer");
  registerClass<UILongPressGestureRecognizer>("UILongPressGestureRecognizer", "UIGestureRecognizer");
  registerClass<UIPanGestureRecognizer>("UIPanGestureRecognizer", "UIGestureRecognizer");
  registerClass<UIPinchGestureRecognizer>("UIPinchGestureRecognizer", "UIGestureRecognizer");
  registerClass<UISwipeGestureRecognizer>("UISwipeGestureRecognizer", "UIGestureRecognizer");
  // Comes after UIView and UIViewController, which already name it: parents are given as strings,
  // so a child may be registered before its parent.
  registerClass<UIResponder>("UIResponder", "");
}

}  // namespace tavi
