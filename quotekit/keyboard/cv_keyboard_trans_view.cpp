/*
 * Hosts one keyboard at a time and relays its key presses. A press runs from the keyboard's block
 * into dealWithKeyPressed, which may swap the keyboard and then queues the receiver's block.
 * Building waits for a window, so the stored type can change beforehand without creating views.
 */
#include "quotekit/keyboard/cv_keyboard_trans_view.h"

#include "platform/foundation/dispatch.h"
#include "platform/ui/window.h"

CvKeyboardViewPtr CvKeyboardTransView::keyboardOfType(int64_t type) {
  CGRect frame = CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, CvKeyboardView::kKeyboardHeight);
  CvKeyboardViewPtr keyboard;
  switch (type) {
    case 0:
      keyboard = tavi::makeUI<CvStockV2KeyboardView>(frame);
      break;
    case 1:
      keyboard = tavi::makeUI<CvSystemKeyboardView>(frame);
      break;
    case 5:
      keyboard = tavi::makeUI<CvNumberKeyboardView>(frame);
      break;
    default:
      return nullptr;
  }
  // The host owns the keyboard and the keyboard owns this block, so a strong capture would form a
  // cycle.
  std::weak_ptr<CvKeyboardTransView> weakHost = sharedAs<CvKeyboardTransView>();
  keyboard->setKeyPressedBlock([weakHost](const CvKeyboardKeyPtr& key) {
    if (auto host = weakHost.lock()) host->dealWithKeyPressed(key);
  });
  return keyboard;
}

void CvKeyboardTransView::setKeyboardType(int64_t type) {
  if (type == keyboardType_) return;
  keyboardType_ = type;
  if (keyboardView_) keyboardView_->removeFromSuperview();
  if (window()) {
    keyboardView_ = keyboardOfType(type);
    if (keyboardView_) addSubview(keyboardView_);
  } else {
    keyboardView_.reset();
  }
}

void CvKeyboardTransView::dealWithKeyPressed(const CvKeyboardKeyPtr& key) {
  if (!key) return;
  // The swap comes before the queued call, so the receiver already sees the new type: 5 becomes 1,
  // and 1 becomes 0.
  if (key->keyType() == CvKeyTypeSwitchKeyboard) setKeyboardType(keyboardType_ == 1 ? 0 : 1);
  auto host = sharedAs<CvKeyboardTransView>();
  tavi::dispatchMain([host, key] {
    if (host->keyPressedBlock_) host->keyPressedBlock_(key);
  });
}

void CvKeyboardTransView::willMoveToWindow(const std::shared_ptr<UIWindow>& newWindow) {
  UIView::willMoveToWindow(newWindow);
  if (!newWindow) return;
  // A keyboard kept from an earlier window is reused here.
  if (!keyboardView_) keyboardView_ = keyboardOfType(keyboardType_);
  if (keyboardView_) addSubview(keyboardView_);
}
