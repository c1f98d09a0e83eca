// ZUOperationView: the drag panel under the card screens. A handle sits in the middle of a track;
// dragged right it lights "Match", left "无视", and released right or left of the track's middle it
// tells its delegate YES or NO (exactly at the middle nothing); it then springs back. Made from an
// interface file (track, handle and labels) or in code (handle and labels). Main thread.
#pragma once

#include <memory>

#include "platform/ui/view.h"

class UIGestureRecognizer;
class UIImageView;
class UILabel;

class ZUOperationViewDelegate {
 public:
  virtual ~ZUOperationViewDelegate() = default;
  // YES: released right of the middle (add); NO: left of it (ignore).
  virtual void operationviewResult(bool add) = 0;
};

class ZUOperationView : public UIView {
 public:
  using UIView::UIView;
  // The panel of an interface file: the track, then the handle and the labels.
  static std::shared_ptr<ZUOperationView> createWithTrack(CGRect frame);
  // The panel made in code: the handle and the labels only.
  static std::shared_ptr<ZUOperationView> create(CGRect frame);

  std::weak_ptr<ZUOperationViewDelegate> delegate;
  std::shared_ptr<UILabel> leftLabel;
  std::shared_ptr<UILabel> rightLabel;
  std::shared_ptr<UIImageView> handle;
  CGPoint originCenter;

  void viewConfig();
  void subviewConfig();
  // The label the handle moves toward lights from 0 at the middle to 1 at the track's end.
  void updateLabelAlphaWithOffset(CGFloat offset, CGFloat length);
  void reSetLabelAlpha();
  void panGestureHandler(UIGestureRecognizer* recognizer);

 private:
  CGFloat lastTrackX_ = 0;
};
