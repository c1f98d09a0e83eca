// Keyboards of the configurable kit: a background and a press callback (CvKeyboardView), and the
// keyboards whose decorations and keys come from one named layout of the bundle's
// "keysdefine.txt" (CvDefineKeyboardView and its three layouts).
//
// A keyboard is built once, in its initialisation, and never changes: another layout means a new
// keyboard. Make keyboards with tavi::makeUI (the build runs in didInit, where the layout name of
// the subclass is known). A missing or unreadable file, or a missing layout, gives the background
// alone; nothing is reported. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/ui/view.h"
#include "quotekit/keyboard/cv_keyboard_key.h"

class CvKeyboardView : public UIView {
 public:
  // Called with the pressed key, at once, on the main thread.
  using KeyPressedBlock = std::function<void(const CvKeyboardKeyPtr& key)>;
  static constexpr CGFloat kKeyboardHeight = 216;

  using UIView::UIView;
  // Adds the "keyboardbak" background, as wide as the main screen and 216 points high.
  void didInit() override;

  const KeyPressedBlock& keyPressedBlock() const { return keyPressedBlock_; }
  void setKeyPressedBlock(KeyPressedBlock block) { keyPressedBlock_ = std::move(block); }
  // Hands the key to the callback, if one is set.
  void keyPressed(CvKeyboardKey* key);

 private:
  KeyPressedBlock keyPressedBlock_;
};

class CvDefineKeyboardView : public CvKeyboardView {
 public:
  using CvKeyboardView::CvKeyboardView;
  // The background, then the layout's decorators and keys in file order.
  void didInit() override;

  // The root object of the bundle's "keysdefine.txt", read anew; nullopt when missing or no JSON.
  static std::optional<nlohmann::ordered_json> loadKeyboardMappingDictionary();
  // A key of the class the entry's "type" names, configured from the entry.
  static CvKeyboardKeyPtr createKeyWithKeyDic(const nlohmann::ordered_json& entry);
  // The layout this keyboard shows.
  virtual std::string defineKey() const { return {}; }
};

class CvStockV2KeyboardView : public CvDefineKeyboardView {
 public:
  using CvDefineKeyboardView::CvDefineKeyboardView;
  std::string defineKey() const override { return "stockv2"; }
};

class CvNumberKeyboardView : public CvDefineKeyboardView {
 public:
  using CvDefineKeyboardView::CvDefineKeyboardView;
  std::string defineKey() const override { return "number"; }
};

class CvSystemKeyboardView : public CvDefineKeyboardView {
 public:
  using CvDefineKeyboardView::CvDefineKeyboardView;
  std::string defineKey() const override { return "system"; }
};

using CvKeyboardViewPtr = std::shared_ptr<CvKeyboardView>;
