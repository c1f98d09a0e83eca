// The face-to-face radar (ZUMatchRadarView): five white rings (ZUGradientCircleView) growing a point
// every 0.03 s from the bottom centre, each back to its 60-point start once it is wider than 1.5 × the
// radar, and the users found placed by distance on the half circle (ZUMatchRadarUserView): user i of
// n at (i + 1) × 180 / (n + 2) degrees, d / max of the radius R = half the screen width, sized
// d × 10 / max + 30; when every user is at distance 0 each is 30 points at (R, H − 230). Main thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "platform/ui/view.h"

class UIImageView;

namespace tavi {
class Timer;
}

class ZUGradientCircleView : public UIView {
 public:
  explicit ZUGradientCircleView(CGRect frame);
  CGRect startFrame;
  UIColor color = UIColor::whiteColor();
  bool drawsContent() const override { return true; }
  // The oval inset by 5 stroked 2 points wide (the band between the ovals inset 4 and 6) is the
  // clip; a gradient from the colour to clear fills it from the top to half the height.
  void drawRect(CGContext& context, CGRect rect) override;
};

class ZUMatchRadarUserView : public UIView {
 public:
  using UIView::UIView;
  ~ZUMatchRadarUserView() override;
  const nlohmann::ordered_json& userDict() const { return *userDict_; }
  void setUserDict(const nlohmann::ordered_json& user);
  std::shared_ptr<UIImageView> iconImagView();

 private:
  std::unique_ptr<nlohmann::ordered_json> userDict_;
  std::shared_ptr<UIImageView> iconImagView_;
};

class ZUMatchRadarView : public UIView {
 public:
  explicit ZUMatchRadarView(CGRect frame);
  ~ZUMatchRadarView() override;

  // Makes the five rings (once, after the view is in shared ownership).
  void initViews();
  const std::vector<std::shared_ptr<ZUGradientCircleView>>& circleArray() const { return circleArray_; }
  const std::vector<std::shared_ptr<ZUMatchRadarUserView>>& radarUserArray() const { return radarUserArray_; }
  bool isRunning() const { return timer_ != nullptr; }

  void startRadar();
  void stopRadar();
  void updateCircle();
  void clearMatchUsers();
  void renderMatchUsers(const std::vector<nlohmann::ordered_json>& users);
  // (x − r, y − 2r, 2r, 2r): the circle whose lowest point is (x, y).
  static CGRect circleRectAtPoint(CGPoint point, CGFloat radius);

 private:
  std::shared_ptr<tavi::Timer> timer_;
  std::vector<std::shared_ptr<ZUGradientCircleView>> circleArray_;
  std::vector<std::shared_ptr<ZUMatchRadarUserView>> radarUserArray_;
};
