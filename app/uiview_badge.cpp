/*
 * Puts small temporary or replaceable views on a given view: a text badge or dot on its top-right
 * corner, and a line image that flashes behind its content. Both kinds of badge carry the same
 * tag, which is how a later show or hide finds them, so no other record is kept. The flash has no
 * tag and removes itself when its second animation ends.
 */
#include "app/uiview_badge.h"

#include <algorithm>

#include "platform/ui/constraint_maker.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/view_clip.h"

CGRect UIViewBadge::rect(CGRect r, CGFloat margin) {
  return CGRectMake(r.origin.x - margin, r.origin.y - margin, r.size.width + 2 * margin, r.size.height + 2 * margin);
}

void UIViewBadge::showBadge(const std::shared_ptr<UIView>& view, const std::string& text, CGFloat fontSize,
                            const UIColor& bgColor, const UIColor& textColor) {
  if (!view) return;
  // Taken out before the new badge goes in, as a lookup by tag yields a single view and two badges
  // would share the tag.
  if (auto old = view->viewWithTag(kBadgeTag)) old->removeFromSuperview();
  UIFont font = UIFont::boldSystemFontOfSize(fontSize);
  CGSize measured = TextMeasurer::current().sizeOfText(text, font);
  CGRect grown = rect(CGRectMake(0, 0, measured.width, measured.height), 3);
  CGFloat h = grown.size.height;

  // The width never falls below the height: a text of 10 × 14 grows to 16 × 20 and is widened to
  // 20 × 20, which the corner radius of 10 turns into a circle.
  auto badge = std::make_shared<UIView>(CGRectMake(0, 0, std::max(grown.size.width, h), h));
  badge->layer().setAnchorPoint(CGPointMake(0.5, 0.5));
  // The point (width, 0) in the view's own coordinates is its top-right corner. It is computed
  // once from the present frame, so set the view's size before calling.
  badge->setCenter(CGPointMake(view->frame().size.width, 0));
  badge->setTag(kBadgeTag);
  badge->setBackgroundColor(bgColor);
  badge->layer().setMasksToBounds(true);
  badge->layer().setCornerRadius(h / 2);

  // The margin of -1 shrinks the bounds by 1 on each side: 20 × 20 becomes 18 × 18 at (1, 1).
  auto label = std::make_shared<UILabel>(rect(badge->bounds(), -1));
  label->setTextAlignment(NSTextAlignment::Center);
  label->setTextColor(textColor);
  label->setFont(font);
  label->setText(text);
  label->setBackgroundColor(UIColor::clearColor());

  badge->addSubview(label);
  view->addSubview(badge);
  view->bringSubviewToFront(badge);
  // Centred on the corner, half of it lies outside the view: a rounded picture would cut it away.
  tavi::setDrawsAboveSuperviewClip(*badge, true);
}

void UIViewBadge::showBadge(const std::shared_ptr<UIView>& view, CGSize size, const UIColor& color) {
  if (!view) return;
  hideBadge(view);
  auto dot = std::make_shared<UIView>();
  dot->setTag(kBadgeTag);
  view->addSubview(dot);
  tavi::setDrawsAboveSuperviewClip(*dot, true);
  dot->setBackgroundColor(color);
  // Half the width, so the dot is a circle only when `size` is square.
  dot->layer().setCornerRadius(size.width / 2);
  std::weak_ptr<UIView> weakView = view;
  tavi::makeConstraints(dot, [weakView, size](tavi::ConstraintMaker& make) {
    auto strong = weakView.lock();
    if (!strong) return;
    // For a dot of 8 × 8 the left edge sits 4 before the view's right edge and the bottom 4 below
    // its top, which puts the centre on the corner.
    make.left().equalTo(tavi::anchor(strong, NSLayoutAttribute::Right)).offset(-size.width / 2);
    make.bottom().equalTo(tavi::anchor(strong, NSLayoutAttribute::Top)).offset(size.height / 2);
    make.size().equalTo(size);
  });
}

void UIViewBadge::hideBadge(const std::shared_ptr<UIView>& view) {
  if (!view) return;
  if (auto badge = view->viewWithTag(kBadgeTag)) badge->removeFromSuperview();
}

void UIViewBlink::showBlink(const std::shared_ptr<UIView>& view, int index) {
  static const char* const kLines[] = {"green_line", "blue_line", "orange_line"};
  // The bounds match the three entries of kLines; a new line needs both changed.
  if (!view || index < 0 || index > 2) return;
  auto line = std::make_shared<UIImageView>(UIImage::imageNamed(kLines[index]));
  line->setBackgroundColor(UIColor::clearColor());
  view->addSubview(line);
  view->sendSubviewToBack(line);
  std::weak_ptr<UIView> weakView = view;
  tavi::makeConstraints(line, [weakView](tavi::ConstraintMaker& make) {
    if (auto strong = weakView.lock()) make.edges().equalTo(strong);
  });
  // Set before the animation so that the fade-in starts from invisible.
  line->setAlpha(0);
  // The closures hold the line until it is removed, about 0.8 s in all. The fade-out starts from
  // the first completion, whether or not that animation ran to its end.
  UIView::animateWithDuration(
      kFadeIn, [line] { line->setAlpha(0.6); },
      [line](bool) {
        UIView::animateWithDuration(
            kFadeOut, [line] { line->setAlpha(0); }, [line](bool) { line->removeFromSuperview(); });
      });
}
