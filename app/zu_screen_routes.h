// How a screen opens a screen of another subsystem without including or linking that subsystem.
//
// The opened subsystem owns a small header, `<folder>/<folder>_routes.h`, that declares the class
// name it registers and an abstract interface of what an opener may set (the screen's typed
// parameters). The header includes only the standard library and forward declarations, so it needs
// no link; the screen class implements the interface. The opener makes the screen by class name
// through the screen factory and sets the parameters through the interface:
//
//   auto screen = ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass, [&](ZUTradeProcessScreen& s) {
//     s.setQuoteStock(stock);
//   });
//
// A class that is registered only as a placeholder (its subsystem not built yet) does not implement
// the interface: the screen still opens, with nothing set. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/zu_view_controller_factory.h"

// A new screen of the class registered under `className`, configured through `Screen` when the
// screen implements it; nullptr when no screen class is registered under that name.
template <class Screen>
std::shared_ptr<UIViewController> ZUScreenWithClass(std::string_view className,
                                                    const std::function<void(Screen&)>& configure = {}) {
  auto controller = ZUViewControllerFactory::viewControllerWithClass(className);
  if (!controller) return nullptr;
  if (auto* screen = dynamic_cast<Screen*>(controller.get()); screen != nullptr && configure) configure(*screen);
  return controller;
}
