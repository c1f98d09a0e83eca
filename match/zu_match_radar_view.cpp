/*
 * Draws the radar's growing rings and places the users found around its bottom centre. initViews
 * makes the rings, startRadar runs a repeating timer that calls updateCircle, and stopRadar ends
 * it and fades the view out. renderMatchUsers and clearMatchUsers manage the user views separately
 * from the timer, so users can be shown whether or not the rings move.
 */
#include "match/zu_match_radar_view.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/uiview_shadow.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/timer.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/window.h"

namespace {
using Json = nlohmann::ordered_json;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// ---- A ring

ZUGradientCircleView::ZUGradientCircleView(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::clearColor());
  setUserInteractionEnabled(false);
}

// The radii follow the bounds: a 60-point ring has an outer radius of 26 and an inner one of 24,
// with the gradient running from (25, 0) to (25, 25).
void ZUGradientCircleView::drawRect(CGContext& context, CGRect) {
  const CGRect b = bounds();
  const CGFloat w = b.size.width - 10, h = b.size.height - 10;
  // Both sides must exceed 12 points, which is exactly what keeps the inner radius above zero.
  if (w <= 2 || h <= 2) return;
  const CGFloat cx = b.size.width / 2, cy = b.size.height / 2;
  const CGFloat outer = std::min(b.size.width, b.size.height) / 2 - 4;
  const CGFloat inner = outer - 2;
  // The band between the two circles: the outer one way round and the inner the other, so the
  // inner disc winds to nothing and only the 2-point stroke is left to paint.
  context.beginPath();
  context.addArc(cx, cy, outer, 0, 2 * kPi, true);
  context.closePath();
  context.addArc(cx, cy, inner, 2 * kPi, 0, false);
  context.closePath();
  context.clip();
  context.drawLinearGradient({color, UIColor(color.red(), color.green(), color.blue(), 0)}, {0, 1}, CGPointMake(w / 2, 0),
                             CGPointMake(w / 2, h / 2));
}

// ---- A user

ZUMatchRadarUserView::~ZUMatchRadarUserView() = default;

// Made on the first call from the bounds at that moment, so the view needs its size before then.
std::shared_ptr<UIImageView> ZUMatchRadarUserView::iconImagView() {
  if (!iconImagView_) {
    iconImagView_ = tavi::makeUI<UIImageView>(bounds());
    iconImagView_->setImage(UIImage::imageNamed("icon_avatar_default"));
    UIViewShadow::addAvatarDefaultBorder(*iconImagView_, bounds().size.width / 2);
    addSubview(iconImagView_);
  }
  return iconImagView_;
}

// Keeps its own copy of the record. userDict() dereferences that copy, so it may be called only
// after this.
void ZUMatchRadarUserView::setUserDict(const Json& user) {
  userDict_ = std::make_unique<Json>(user);
  const auto* avatar = tavi::jsonFind(user, "user_avatar");
  tavi::setImageWithURL(iconImagView(), avatar ? tavi::stringValue(*avatar) : "", UIImage::imageNamed("icon_avatar_default"));
}

// ---- The radar

ZUMatchRadarView::ZUMatchRadarView(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::clearColor());
  setUserInteractionEnabled(false);
}

ZUMatchRadarView::~ZUMatchRadarView() {
  if (timer_) timer_->invalidate();
}

// For the point (160, 400) and radius 30 this gives (130, 340, 60, 60), whose bottom edge is at
// 400.
CGRect ZUMatchRadarView::circleRectAtPoint(CGPoint point, CGFloat radius) {
  return CGRectMake(point.x - radius, point.y - 2 * radius, 2 * radius, 2 * radius);
}

// Needs the final bounds, since a second call returns at once. At a width of 320 the rings start
// 60, 140, 220, 300 and 380 points wide, below the limit of 480 that updateCircle applies.
void ZUMatchRadarView::initViews() {
  if (!circleArray_.empty()) return;
  const CGFloat w = bounds().size.width, h = bounds().size.height;
  const CGPoint bottom = CGPointMake(w / 2, h);
  for (int i = 0; i < 5; ++i) {
    auto ring = tavi::makeUI<ZUGradientCircleView>(circleRectAtPoint(bottom, w * 1.5 * 0.5 / 6 * i + 30));
    ring->color = UIColor::whiteColor();
    ring->startFrame = circleRectAtPoint(bottom, 30);
    addSubview(ring);
    circleArray_.push_back(ring);
  }
}

void ZUMatchRadarView::startRadar() {
  setHidden(false);
  setAlpha(0);
  auto self = std::static_pointer_cast<ZUMatchRadarView>(shared_from_this());
  UIView::animateWithDuration(0.3, [self] { self->setAlpha(1); });
  // An earlier timer is ended first; two running together would grow the rings at double speed.
  if (timer_) timer_->invalidate();
  // The timer holds the radar weakly, so it doesn't keep a discarded one alive.
  std::weak_ptr<ZUMatchRadarView> weak = self;
  timer_ = tavi::Timer::scheduledTimer(0.03, true, [weak](tavi::Timer& t) {
    if (auto radar = weak.lock()) {
      radar->updateCircle();
    } else {
      t.invalidate();
    }
  });
}

void ZUMatchRadarView::updateCircle() {
  const CGFloat limit = 1.5 * bounds().size.width;
  for (const auto& ring : circleArray_) {
    const CGRect f = ring->frame();
    // Moving left by half a point and up by one while growing by one keeps the centre line and the
    // bottom edge fixed: (130, 340, 60, 60) becomes (129.5, 339, 61, 61), still ending at 400.
    CGRect next = CGRectMake(f.origin.x - 0.5, f.origin.y - 1, f.size.width + 1, f.size.height + 1);
    if (next.size.width > limit) next = ring->startFrame;
    ring->setFrame(next);
    ring->setNeedsDisplay();
  }
}

void ZUMatchRadarView::stopRadar() {
  if (timer_) timer_->invalidate();
  // Dropping the timer makes isRunning() false at once, before the fade has ended.
  timer_.reset();
  auto self = std::static_pointer_cast<ZUMatchRadarView>(shared_from_this());
  UIView::animateWithDuration(
      0.3, [self] { self->setAlpha(0); },
      [self](bool) {
        // Full opacity is restored for the next showing, and hiding takes over from it.
        self->setAlpha(1);
        self->setHidden(true);
      });
}

void ZUMatchRadarView::clearMatchUsers() {
  for (const auto& user : radarUserArray_) user->removeFromSuperview();
  radarUserArray_.clear();
}

// Adds to the users already shown; clearMatchUsers has to come first when they are to be replaced.
// On a 320-point screen, distances 100 and 200 give user 0 a share of 0.5, a size of 35 and an
// angle of 45 degrees, and user 1 a share of 1, a size of 40 and an angle of 90 degrees.
void ZUMatchRadarView::renderMatchUsers(const std::vector<Json>& users) {
  float farthest = 0;
  for (const auto& u : users) {
    const auto* d = tavi::jsonFind(u, "distance");
    farthest = std::max(farthest, d ? static_cast<float>(tavi::doubleValue(*d)) : 0.0f);
  }
  const double radius = UIScreen::mainScreen().bounds().size.width * 0.5;
  const double n = static_cast<double>(users.size());
  for (size_t i = 0; i < users.size(); ++i) {
    const auto* value = tavi::jsonFind(users[i], "distance");
    const float d = value ? static_cast<float>(tavi::doubleValue(*value)) : 0.0f;
    // Everybody at distance 0 (no largest distance to divide by): the nearest's size and place.
    const double share = farthest > 0 ? d / farthest : 0.0;
    const double s = share * 10 + 30;
    // The size is set now because setUserDict makes the avatar from the bounds.
    auto view = tavi::makeUI<ZUMatchRadarUserView>(CGRectMake(0, 0, s, s));
    view->setUserDict(users[i]);
    addSubview(view);
    radarUserArray_.push_back(view);
    const double theta = (static_cast<double>(i) + 1) * (180 / (n + 2));
    const double rad = theta * kPi / 180;
    const double t = radius * share;
    tavi::logMessage(tavi::LogLevel::Debug, "Match",
                     "radius= " + std::to_string(radius) + "  theta = " + std::to_string(theta) + "    " +
                         std::to_string(t * std::cos(rad)) + " x0 = " + std::to_string(radius + t * std::cos(rad)));
    // The frame is set before the scale, as UIKit leaves a view's frame undefined under a
    // transform that isn't the identity.
    view->setFrame(CGRectMake(radius + t * std::cos(rad), bounds().size.height - t * std::sin(rad) - 230, s, s));
    view->setTransform(CGAffineTransformMakeScale(0.3, 0.3));
    UIView::animateWithDuration(0.2, [view] { view->setTransform(CGAffineTransformMakeScale(1, 1)); });
  }
}
