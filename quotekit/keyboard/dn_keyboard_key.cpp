/*
 * Draws a rounded, shadowed key whose background and transform follow the finger. Colours and
 * transforms are stored per control state; touch down applies the highlighted entries, and touch
 * up or cancel applies the normal ones. The superclass handles each touch first, so button actions
 * still fire.
 */
#include "quotekit/keyboard/dn_keyboard_key.h"

#include "platform/ui/label.h"

DnKeyboardKey::DnKeyboardKey(CGRect frame) : UIButton(frame, UIButtonType::Custom) {
  titleLabel()->setBackgroundColor(UIColor::clearColor());
  setBackgroundColorForState(UIColor::whiteColor(), UIControlStateNormal);
  layer().setCornerRadius(4);
  layer().setShadowColor(UIColor::blackColor());
  layer().setShadowOpacity(0.5);
  layer().setShadowRadius(1);
  layer().setShadowOffset(CGSizeMake(0, 1));
  setTitleColor(UIColor::blackColor(), UIControlStateNormal);
}

void DnKeyboardKey::setInputStr(std::string text) {
  inputStr_ = std::move(text);
  setTitle(inputStr_, UIControlStateNormal);
}

void DnKeyboardKey::setShadowWithColor(const UIColor& color) {
  CALayer& label = titleLabel()->layer();
  label.setShadowColor(color);
  label.setShadowOffset(CGSizeMake(0, -0.5));
  label.setShadowRadius(0.5);
  label.setShadowOpacity(1.0);
}

void DnKeyboardKey::setBackgroundColorForState(const UIColor& color, UIControlState state) {
  if (!colors_) colors_.emplace();
  (*colors_)[state] = color;
  // The constructor has already set white, so a highlight colour recorded later is only stored
  // until a touch. A normal colour shows at once, even if the key is being held.
  if (state == UIControlStateNormal || !backgroundColor()) setBackgroundColor(color);
}

void DnKeyboardKey::setTransformForState(const CGAffineTransform& transform, UIControlState state) {
  // The map is created only when needed; without it touches leave the highlight transform out
  // altogether.
  if (!transforms_) {
    transforms_.emplace();
    (*transforms_)[UIControlStateNormal] = CGAffineTransformIdentity;
  }
  (*transforms_)[state] = transform;
}

std::optional<UIColor> DnKeyboardKey::backgroundColorForState(UIControlState state) const {
  if (!colors_) return std::nullopt;
  auto found = colors_->find(state);
  return found == colors_->end() ? std::nullopt : std::optional<UIColor>(found->second);
}

// A state with no recorded entry changes nothing: without a highlight colour, a pressed key keeps
// its current background.
void DnKeyboardKey::applyState(UIControlState state) {
  if (std::optional<UIColor> color = backgroundColorForState(state)) setBackgroundColor(*color);
  if (transforms_) {
    auto found = transforms_->find(state);
    if (found != transforms_->end()) setTransform(found->second);
  }
}

void DnKeyboardKey::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  UIButton::touchesBegan(touches, event);
  applyState(UIControlStateHighlighted);
}

void DnKeyboardKey::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  UIButton::touchesEnded(touches, event);
  // Identity comes first as the fallback; a transform recorded for the normal state then replaces
  // it in applyState.
  setTransform(CGAffineTransformIdentity);
  applyState(UIControlStateNormal);
}

void DnKeyboardKey::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  UIButton::touchesCancelled(touches, event);
  setTransform(CGAffineTransformIdentity);
  applyState(UIControlStateNormal);
}
