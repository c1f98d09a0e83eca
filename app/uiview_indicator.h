// A small grey spinner in the centre of any view while a request runs; it stops by itself after
// 5 seconds. The view keeps (retains) its latest indicator. Main thread only.
#pragma once

#include <memory>

class UIView;
class UIActivityIndicatorView;

class UIViewIndicator {
 public:
  UIViewIndicator() = delete;
  static constexpr double kAutoStop = 5.0;

  // A new grey indicator, hidden while stopped, light grey.
  static std::shared_ptr<UIActivityIndicatorView> createIndicatorView();
  // Adds a new spinning indicator centred in front of the view's subviews (it replaces the kept
  // one; an earlier indicator stays in the view) and stops it after kAutoStop seconds. The
  // scheduled stop keeps the view alive until it runs.
  static void showWaittingIndicator(const std::shared_ptr<UIView>& view);
  // Stops the kept indicator; it hides but stays in the view.
  static void hideWaittingIndicator(const std::shared_ptr<UIView>& view);
  static std::shared_ptr<UIActivityIndicatorView> waitingIndicatorView(const UIView& view);
  static void setWaitingIndicatorView(const std::shared_ptr<UIView>& view,
                                      std::shared_ptr<UIActivityIndicatorView> indicator);
};
