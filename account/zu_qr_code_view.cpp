/*
 * Lays out the signed-in user's QR card and fills it from two sources: nickname and avatar come
 * from the local profile, the code picture from a server request. createCard builds the views and
 * loads the profile part, and create adds the request on top. The subviews are held weakly and
 * live through the view tree, so each use locks its pointer first. The request handler holds the
 * card weakly too.
 */
#include "account/zu_qr_code_view.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_hooks.h"
#include "account/zu_account_support.h"
#include "api/zu_request_manager.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

std::shared_ptr<ZUQRCodeView> ZUQRCodeView::create() {
  auto view = createCard();
  view->requestCode();
  return view;
}

std::shared_ptr<ZUQRCodeView> ZUQRCodeView::createCard() {
  const CGRect screen = UIScreen::mainScreen().bounds();
  auto view = tavi::makeUI<ZUQRCodeView>(screen);
  const CGFloat w = screen.size.width - 60;
  // Centred with 30 points at each side. On 375 × 667, w is 315, the card is 405 high and starts
  // at y (667 - 405) / 2 = 131. The code square below is 255 wide and ends at 345 inside the card.
  auto card = tavi::makeUI<UIView>(CGRectMake(30, (screen.size.height - w - 90) / 2, w, w + 90));
  card->setBackgroundColor(UIColor::whiteColor());
  card->layer().setCornerRadius(4);
  auto avatar = tavi::makeUI<UIImageView>(CGRectMake(15, 15, 60, 60));
  avatar->setBackgroundColor(UIColor(0.9, 0.9, 0.9, 1));
  avatar->layer().setCornerRadius(30);
  avatar->layer().setMasksToBounds(true);
  auto name = tavi::makeUI<UILabel>(CGRectMake(85, 30, w - 100, 30));
  name->setFont(UIFont::systemFontOfSize(16));
  auto code = tavi::makeUI<UIImageView>(CGRectMake(30, 90, w - 60, w - 60));
  for (const auto& sub : std::vector<std::shared_ptr<UIView>>{avatar, name, code}) card->addSubview(sub);
  view->addSubview(card);
  view->cardView = card;
  view->avatarView = avatar;
  view->nickNameLabel = name;
  view->codeView = code;
  view->loadInfo();
  // Attached to the full-screen view, not the white card, so taps beside the card count as well.
  // An owner that wants no dismissal turns off user interaction.
  view->addGestureRecognizer(
      std::make_shared<UITapGestureRecognizer>(tavi::bindAction(view, &ZUQRCodeView::tapDismiss)));
  return view;
}

// The name is written even when empty, which clears an old one. An empty avatar address is skipped
// and leaves the present picture or grey disc.
void ZUQRCodeView::loadInfo() {
  auto& profile = ZUProfileManager::manager();
  if (auto name = nickNameLabel.lock()) name->setText(profile.nickName().value_or(""));
  const std::string avatarUrl = profile.userAvatar().value_or("");
  if (auto avatar = avatarView.lock(); avatar && !avatarUrl.empty()) ZUAccountHooks::loadImage(avatarUrl, avatar);
}

void ZUQRCodeView::requestCode(bool failureInCard) {
  auto& profile = ZUProfileManager::manager();
  // For user id 42 the content is "TaVi:42".
  nlohmann::ordered_json body{{"content", "TaVi:" + profile.userId().value_or("")}};
  // shared_from_this needs an existing shared owner, so this method cannot be called from a
  // constructor.
  std::weak_ptr<ZUQRCodeView> weak = std::static_pointer_cast<ZUQRCodeView>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_qrcode_generate", nullptr, body,
      [weak, failureInCard](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // The card may have been tapped away while the request was running.
        if (!self) return;
        if (!result) {
          if (!failureInCard) {
            tavi::logMessage(tavi::LogLevel::Warning, "QRCode",
                             "func_qrcode_generate: " + (error ? error->localizedDescription : std::string()));
            return;
          }
          // The request layer's toast of a refusal it told lies where the card's would.
          if (auto card = self->cardView.lock(); card && ZUFailureUntold(error)) {
            ZUHintTool::tool().showTextHUD(error->localizedDescription, 1.0f, card);
          }
          return;
        }
        const auto& data = tavi::dictValue(*result, "data");
        // The token of the moment is added as the picture loads; the address is never stored.
        ZUAccountHooks::loadImage(zu_account::storedPictureAddress(tavi::stringValue(data, "oss_prefix"),
                                                                   tavi::stringValue(data, "oss_id")),
                                  self->codeView.lock());
      });
}

void ZUQRCodeView::tapDismiss() { removeFromSuperview(); }
