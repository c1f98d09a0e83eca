/*
 * Builds keyboards from a JSON layout file and passes pressed keys to a single callback.
 * Initialisation adds the background, looks up the layout named by the subclass, then adds
 * decorators and keys on top. Each key's touch-up action leads to keyPressed, which calls the
 * block its owner installed.
 */
#include "quotekit/keyboard/cv_keyboard_view.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/ui/image_view.h"
#include "platform/ui/window.h"
#include "quotekit/keyboard/cv_keyboard_format.h"

void CvKeyboardView::didInit() {
  UIView::didInit();
  auto background =
      std::make_shared<UIImageView>(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, kKeyboardHeight));
  background->setImage(UIImage::imageNamed("keyboardbak"));
  addSubview(background);
}

void CvKeyboardView::keyPressed(CvKeyboardKey* key) {
  if (!key || !keyPressedBlock_) return;
  // Controls hand over a raw pointer; the shared one lets a receiver keep the key beyond this
  // call, as a queued task must.
  keyPressedBlock_(key->sharedAs<CvKeyboardKey>());
}

std::optional<nlohmann::ordered_json> CvDefineKeyboardView::loadKeyboardMappingDictionary() {
  auto path = tavi::Bundle::main().pathForResource("keysdefine", "txt");
  if (!path) return std::nullopt;
  auto text = tavi::readFile(*path);
  if (!text) return std::nullopt;
  return tavi::parseJson(*text);
}

CvKeyboardKeyPtr CvDefineKeyboardView::createKeyWithKeyDic(const nlohmann::ordered_json& entry) {
  const auto* type = tavi::jsonFind(entry, "type");
  std::string kind = type && type->is_string() ? type->get<std::string>() : "";
  std::shared_ptr<CvDefineKeyboardKey> key;
  if (kind == "normal") {
    key = tavi::makeUI<CvNormalKeyboardKey>();
  } else if (kind == "function") {
    key = tavi::makeUI<CvFunctionKeyboardKey>();
  } else if (kind == "sys_normal") {
    key = tavi::makeUI<CvSystemNormalKeyboardKey>();
  } else {
    // A missing, non-string or unknown type still yields a key, of the base class, so the entry is
    // not lost.
    key = tavi::makeUI<CvDefineKeyboardKey>();
  }
  key->setPropertyWithDic(entry);
  return key;
}

void CvDefineKeyboardView::didInit() {
  // The base runs first so that its background lies beneath everything added below.
  CvKeyboardView::didInit();
  auto root = loadKeyboardMappingDictionary();
  if (!root) return;
  const auto& layout = tavi::dictValue(*root, defineKey());
  // Decorators go in before the keys, so where they overlap the keys are drawn above them.
  for (const auto& decorator : tavi::arrayValue(layout, "decorators")) {
    auto image = std::make_shared<UIImageView>(CvKeyboardRectFromString(tavi::stringValue(decorator, "rect")));
    image->setImage(UIImage::imageNamed(tavi::stringValue(decorator, "image")));
    addSubview(image);
  }
  auto self = sharedAs<CvKeyboardView>();
  for (const auto& entry : tavi::arrayValue(layout, "keys")) {
    // Entries that are not objects are skipped, and the rest of the layout is still built.
    if (!entry.is_object()) continue;
    auto key = createKeyWithKeyDic(entry);
    key->addTarget(tavi::bindAction(self, &CvKeyboardView::keyPressed), UIControlEventTouchUpInside);
    // Every title of a built keyboard is black, white while held, whatever the entry said.
    key->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
    key->setTitleColor(UIColor::whiteColor(), UIControlStateHighlighted);
    addSubview(key);
  }
}
