// Keys of the configurable stock keyboards: a button with the text it types and a key type, and
// the configurable kinds that read their look from one key entry of the layout file.
//
// Key types, as the layout's "input_func" names them: 0 text ("text", missing or unknown),
// 1 "market_head", 3 "exit", 4 "return", 5 "backspace", 6 "shift", 7 "switch_keyboard".
// Views of the toolkit: make them with tavi::makeUI, main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/ui/button.h"

enum CvKeyboardKeyType : int64_t {
  CvKeyTypeText = 0,
  CvKeyTypeMarketHead = 1,
  CvKeyTypeExit = 3,
  CvKeyTypeReturn = 4,
  CvKeyTypeBackspace = 5,
  CvKeyTypeShift = 6,
  CvKeyTypeSwitchKeyboard = 7,
};

class CvKeyboardKey : public UIButton {
 public:
  CvKeyboardKey() : CvKeyboardKey(CGRectZero) {}
  // A custom-type button whose title label has a clear background.
  explicit CvKeyboardKey(CGRect frame);

  const std::string& inputStr() const { return inputStr_; }
  void setInputStr(std::string text) { inputStr_ = std::move(text); }
  int64_t keyType() const { return keyType_; }
  void setKeyType(int64_t type) { keyType_ = type; }
  // A shadow under the title text in `color` (offset (0, −0.5), radius 0.5, opacity 1).
  void setShadowWithColor(const UIColor& color);

 private:
  std::string inputStr_;
  int64_t keyType_ = CvKeyTypeText;
};

// A key configured from a key entry (a JSON object); missing entries keep the button's defaults.
class CvDefineKeyboardKey : public CvKeyboardKey {
 public:
  using CvKeyboardKey::CvKeyboardKey;
  virtual void setPropertyWithDic(const nlohmann::ordered_json& entry);
  // The key type an "input_func" text names.
  static int64_t keyTypeForFunction(std::string_view function);
};

// "normal": the text-key backgrounds replace the entry's own.
class CvNormalKeyboardKey : public CvDefineKeyboardKey {
 public:
  using CvDefineKeyboardKey::CvDefineKeyboardKey;
  void setPropertyWithDic(const nlohmann::ordered_json& entry) override;
};

// "function": the function-key backgrounds replace the entry's own.
class CvFunctionKeyboardKey : public CvDefineKeyboardKey {
 public:
  using CvDefineKeyboardKey::CvDefineKeyboardKey;
  void setPropertyWithDic(const nlohmann::ordered_json& entry) override;
};

// "sys_normal": a black title unless the entry names one, and the letter-key backgrounds.
class CvSystemNormalKeyboardKey : public CvDefineKeyboardKey {
 public:
  using CvDefineKeyboardKey::CvDefineKeyboardKey;
  void setPropertyWithDic(const nlohmann::ordered_json& entry) override;
};

using CvKeyboardKeyPtr = std::shared_ptr<CvKeyboardKey>;
