// DnKeyboardKey: a key of the code-built stock keyboards: a button with the text it types, a key
// type, and a background colour and transform per control state applied as the finger goes down
// and comes up.
//
// Key types of these keyboards: 0 text (digits, letters, prefixes), 2 switch page, 3 hide,
// 4 confirm, 5 delete one character, 6 clear. Main thread only; make keys with tavi::makeUI.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/ui/button.h"

enum DnKeyboardKeyType : int32_t {
  DnKeyTypeText = 0,
  DnKeyTypeSwitchPage = 2,
  DnKeyTypeHide = 3,
  DnKeyTypeConfirm = 4,
  DnKeyTypeDelete = 5,
  DnKeyTypeClear = 6,
};

class DnKeyboardKey : public UIButton {
 public:
  DnKeyboardKey() : DnKeyboardKey(CGRectZero) {}
  // A white key with corners of radius 4, a soft black shadow and a black title.
  explicit DnKeyboardKey(CGRect frame);

  const std::string& inputStr() const { return inputStr_; }
  // Stores the text and makes it the normal title.
  void setInputStr(std::string text);
  int32_t keyType() const { return keyType_; }
  void setKeyType(int32_t type) { keyType_ = type; }

  // A shadow under the title text (offset (0, −0.5), radius 0.5, opacity 1).
  void setShadowWithColor(const UIColor& color);
  // Records the colour for the state; it shows at once for the normal state or on a key without a
  // background yet.
  void setBackgroundColorForState(const UIColor& color, UIControlState state);
  // Records the transform for the state (the first one also records the identity for normal).
  void setTransformForState(const CGAffineTransform& transform, UIControlState state);
  std::optional<UIColor> backgroundColorForState(UIControlState state) const;

  // Down: the highlighted colour and transform; up or cancelled: the identity, then the normal ones.
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

 private:
  void applyState(UIControlState state);

  std::string inputStr_;
  int32_t keyType_ = DnKeyTypeText;
  std::optional<std::map<UIControlState, UIColor>> colors_;
  std::optional<std::map<UIControlState, CGAffineTransform>> transforms_;
};
