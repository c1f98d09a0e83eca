/*
 * Turns key presses of a custom keyboard into edits at the end of a field's text, and trims a
 * field to a length limit. All lengths and ranges are in UTF-16 units, not in the bytes of the
 * std::string.
 */
#include "app/zu_text_field.h"

#include "platform/foundation/text.h"

void ZUTextField::didInit() {
  UITextField::didInit();
  auto host = tavi::makeUI<CvKeyboardTransView>(CGRectMake(0, 0, 320, 216));
  // Held weakly: the field owns its input view, so a strong reference here would keep both alive.
  std::weak_ptr<ZUTextField> weak = sharedAs<ZUTextField>();
  host->setKeyPressedBlock([weak](const CvKeyboardKeyPtr& key) {
    if (auto field = weak.lock()) field->keyPressed(key);
  });
  setInputView(host);
}

void ZUTextField::keyPressed(const CvKeyboardKeyPtr& key) {
  if (!key) return;
  std::string old = text();
  size_t length = tavi::utf16Length(old);
  switch (key->keyType()) {
    case CvKeyTypeText:
      // The empty range at the text's end means an insertion there; a refusal leaves the text as
      // it was.
      if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, {length, 0}, key->inputStr())) return;
      setText(old + key->inputStr());
      break;
    case CvKeyTypeBackspace:
      // Guards the length - 1 below, which would wrap around on an empty text.
      if (old.empty()) return;
      // The delegate hears of the deletion; its answer does not stop it.
      if (auto d = delegate()) d->shouldChangeCharactersInRange(*this, {length - 1, 1}, "");
      setText(tavi::utf16Prefix(old, length - 1));
      break;
    case CvKeyTypeExit:
      resignFirstResponder();
      break;
    default:
      break;
  }
}

std::string UITextFieldMaxCount::subStringWithMaxCount(UITextField& field, size_t maxCount) {
  const std::string text = field.text();
  size_t length = tavi::utf16Length(text);
  if (UIKeyboard::primaryLanguage() == "zh-Hans") {
    if (!field.markedTextRange() && length > maxCount) field.setText(tavi::utf16Prefix(text, maxCount));
    return field.text();
  }
  if (length <= maxCount) return field.text();
  // Here length > maxCount, so the index is valid. For "ab😀" (4 units) and a limit of 3, unit 3
  // lies in the two-unit emoji {2, 2}; the branch below takes the end of the sequence holding unit
  // 2, which is 4, and keeps the emoji. With a limit of 2 that end is 2, giving "ab".
  if (tavi::rangeOfComposedCharacterSequence(text, maxCount).length == 1 || maxCount == 0) {
    field.setText(tavi::utf16Prefix(text, maxCount));
  } else {
    size_t end = tavi::rangeOfComposedCharacterSequence(text, maxCount - 1).end();
    field.setText(tavi::utf16Prefix(text, end));
  }
  return field.text();
}
