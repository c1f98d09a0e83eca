// ZUQRCodeView: the signed-in user's QR card over the whole window: a rounded card with the avatar and
// nickname of the profile and the code picture the server makes for "TaVi:<user id>"
// (func_qrcode_generate). A failure shows its description in the card for 1 s. A tap anywhere
// removes the view. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/view.h"

class UIImageView;
class UILabel;

class ZUQRCodeView : public UIView {
 public:
  using UIView::UIView;

  // The card, made in code, its code requested at once.
  static std::shared_ptr<ZUQRCodeView> create();
  // The same card without a request: for an owner that asks for the code itself.
  static std::shared_ptr<ZUQRCodeView> createCard();

  std::weak_ptr<UIView> cardView;
  std::weak_ptr<UIImageView> avatarView;
  std::weak_ptr<UILabel> nickNameLabel;
  std::weak_ptr<UIImageView> codeView;

  // The avatar and nickname of the profile as they are now.
  void loadInfo();
  // Asks for the code picture. A failure shows its description in the card for 1 s, unless
  // `failureInCard` is false: then it goes to the console only (the request client has already
  // shown the server's text).
  void requestCode(bool failureInCard = true);
  void tapDismiss();
};
