// A child view or page hands a value with a tag text up to whichever controller handles it,
// without knowing that controller (a market cell passes a stock with the tag "StockDetail").
//
// What callers may rely on:
//  - A view passes the value to its superview first, then to the controller bound to it, with the
//    three arguments unchanged, so the value rises to the top of its tree and every bound
//    controller on the way hears it once, the originating view unchanged.
//  - A controller handles values by deriving from PassParamReceiver. One that does not ignores
//    values from views and forwards values from pages to its parent.
//  - Binding holds the controller weakly. Main thread only.
#pragma once

#include <any>
#include <memory>
#include <string>

class UIView;
class UIViewController;

// The controller side: override what the screen handles.
class PassParamReceiver {
 public:
  virtual ~PassParamReceiver() = default;
  // A value from a view of this controller's tree; ignored by default.
  virtual void passParamFromView(const std::any& /*value*/, const std::shared_ptr<UIView>& /*fromView*/,
                                 const std::string& /*tag*/) {}
  // A value from a page (child controller); forwarded to the parent controller by default.
  virtual void passParamFromViewController(const std::any& value, const std::shared_ptr<UIViewController>& from,
                                           const std::string& tag);
};

class UIViewPassParam {
 public:
  UIViewPassParam() = delete;
  static std::shared_ptr<UIViewController> bindViewController(const UIView& view);
  static void setBindViewController(const std::shared_ptr<UIView>& view,
                                    const std::shared_ptr<UIViewController>& controller);
  // Called on `view`: its superview hears it first, then its bound controller.
  static void passParam(const std::shared_ptr<UIView>& view, const std::any& value,
                        const std::shared_ptr<UIView>& fromView, const std::string& tag);
};

class UIViewControllerPassParam {
 public:
  UIViewControllerPassParam() = delete;
  // Delivers to the controller's own handling (nothing unless it is a PassParamReceiver).
  static void passParamFromView(UIViewController& controller, const std::any& value,
                                const std::shared_ptr<UIView>& fromView, const std::string& tag);
  // Delivers to the controller's own handling, or forwards to its parent when it has none.
  static void passParamFromViewController(UIViewController& controller, const std::any& value,
                                          const std::shared_ptr<UIViewController>& from, const std::string& tag);
  // What a controller without its own handling does: hand the value to its parent, if any.
  static void forwardToParent(UIViewController& controller, const std::any& value,
                              const std::shared_ptr<UIViewController>& from, const std::string& tag);
};
