/*
 * Configures keyboard buttons from JSON key entries. The base setPropertyWithDic applies what an
 * entry holds, and the three subclasses call it and then set their own backgrounds, so the order
 * of calls decides whether the entry or the subclass wins. Texts pass through textOf, which treats
 * a value of the wrong type like a missing one.
 */
#include "quotekit/keyboard/cv_keyboard_key.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/label.h"
#include "quotekit/keyboard/cv_keyboard_format.h"

namespace {

// Gives a pointer to the string held inside the JSON value, not a copy, so it must not outlive the
// entry. Null means the key is absent or its value is not a string.
const std::string* textOf(const nlohmann::ordered_json& entry, std::string_view key) {
  const auto* value = tavi::jsonFind(entry, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

CvKeyboardKey::CvKeyboardKey(CGRect frame) : UIButton(frame, UIButtonType::Custom) {
  titleLabel()->setBackgroundColor(UIColor::clearColor());
}

void CvKeyboardKey::setShadowWithColor(const UIColor& color) {
  CALayer& layer = titleLabel()->layer();
  layer.setShadowColor(color);
  layer.setShadowOffset(CGSizeMake(0, -0.5));
  layer.setShadowRadius(0.5);
  layer.setShadowOpacity(1.0);
}

// Compares exactly, including case; an unmatched name falls through to the text type, so an
// unknown function still gives a typing key.
int64_t CvDefineKeyboardKey::keyTypeForFunction(std::string_view function) {
  if (function == "market_head") return CvKeyTypeMarketHead;
  if (function == "exit") return CvKeyTypeExit;
  if (function == "return") return CvKeyTypeReturn;
  if (function == "backspace") return CvKeyTypeBackspace;
  if (function == "shift") return CvKeyTypeShift;
  if (function == "switch_keyboard") return CvKeyTypeSwitchKeyboard;
  return CvKeyTypeText;
}

void CvDefineKeyboardKey::setPropertyWithDic(const nlohmann::ordered_json& entry) {
  const auto* function = textOf(entry, "input_func");
  setKeyType(keyTypeForFunction(function ? *function : "text"));
  const auto* rect = textOf(entry, "rect");
  // Without a "rect" text the frame is reset to zero, even if the constructor was given another
  // one.
  setFrame(rect ? CvKeyboardRectFromString(*rect) : CGRectZero);
  // From here on, an absent text leaves the button's current value alone instead of clearing it.
  if (const auto* input = textOf(entry, "input_string")) setInputStr(*input);

  const std::pair<const char*, UIControlState> captionImages[] = {{"caption_image", UIControlStateNormal},
                                                                  {"caption_image_hi", UIControlStateHighlighted},
                                                                  {"caption_image_select", UIControlStateSelected}};
  for (const auto& [key, state] : captionImages) {
    if (const auto* name = textOf(entry, key)) setImage(UIImage::imageNamed(*name), state);
  }
  const std::pair<const char*, UIControlState> backgrounds[] = {{"bg_img", UIControlStateNormal},
                                                                {"bg_img_hi", UIControlStateHighlighted},
                                                                {"bg_img_select", UIControlStateSelected}};
  for (const auto& [key, state] : backgrounds) {
    if (const auto* name = textOf(entry, key)) setBackgroundImage(UIImage::imageNamed(*name), state);
  }
  if (const auto* caption = textOf(entry, "caption")) setTitle(*caption, UIControlStateNormal);
  if (const auto* color = textOf(entry, "text_color"))
    setTitleColor(CvKeyboardColorFromString(*color), UIControlStateNormal);
  if (const auto* color = textOf(entry, "text_color_hi")) {
    setTitleColor(CvKeyboardColorFromString(*color), UIControlStateHighlighted);
  }
  // Layouts may write the tag as text or as a number: "12" gives 12 and 40 gives 40.
  if (const auto* tag = tavi::jsonFind(entry, "tag")) {
    setTag(tag->is_string() ? tavi::intValueOf(tag->get<std::string>())
                            : static_cast<int32_t>(tavi::integerValue(*tag)));
  }
}

void CvNormalKeyboardKey::setPropertyWithDic(const nlohmann::ordered_json& entry) {
  CvDefineKeyboardKey::setPropertyWithDic(entry);
  // Set after the base call so that it replaces "bg_img"; a "bg_img_select" image from the entry
  // stays, as only the normal and highlighted states are overwritten.
  setBackgroundImage(UIImage::imageNamed("keyCaption_normal"), UIControlStateNormal);
  setBackgroundImage(UIImage::imageNamed("keyCaption_click"), UIControlStateHighlighted);
}

void CvFunctionKeyboardKey::setPropertyWithDic(const nlohmann::ordered_json& entry) {
  CvDefineKeyboardKey::setPropertyWithDic(entry);
  setBackgroundImage(UIImage::imageNamed("keyCaption_normal_e"), UIControlStateNormal);
  setBackgroundImage(UIImage::imageNamed("keyCaption_click"), UIControlStateHighlighted);
}

void CvSystemNormalKeyboardKey::setPropertyWithDic(const nlohmann::ordered_json& entry) {
  // Set before the base call so that an entry's "text_color" can replace the black; moved below
  // it, black would override the entry.
  setTitleColor(UIColor::blackColor(), UIControlStateNormal);
  CvDefineKeyboardKey::setPropertyWithDic(entry);
  setBackgroundImage(UIImage::imageNamed("KBsmall"), UIControlStateNormal);
  setBackgroundImage(UIImage::imageNamed("KBsmallH"), UIControlStateHighlighted);
}
