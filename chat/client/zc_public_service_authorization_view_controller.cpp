/*
 * Asks the user a yes or no question on a screen laid out with computed frames and hands the
 * choice to a callback. viewDidLoad measures the tip text first, because the header, the
 * permission line and the buttons are stacked below one another from that height. Both buttons end
 * in finish, which takes the callback out of the controller, starts the dismissal and reports from
 * its completion. The portrait is fetched on the side and reaches its image view through a weak
 * pointer.
 */
#include "chat/client/zc_public_service_authorization_view_controller.h"

#include "chat/client/util/zc_utilities.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"
#include "platform/net/http_session.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace {

const UIColor kGreen = UIColor::colorWithHex(0x2fb35e);
const UIColor kGrey = UIColor::colorWithHex(0xb4b4b4);

}  // namespace

std::shared_ptr<ZCPublicServiceAuthorizationViewController> ZCPublicServiceAuthorizationViewController::initWithServiceName(
    std::string serviceName, std::string serviceProtialUrl, std::function<void(bool)> completion) {
  // The fields must be filled before the view loads: viewDidLoad reads the name and portrait URL
  // once and does not follow later changes.
  auto controller = std::make_shared<ZCPublicServiceAuthorizationViewController>();
  controller->serviceName = std::move(serviceName);
  controller->serviceProtialUrl = std::move(serviceProtialUrl);
  controller->completion = std::move(completion);
  return controller;
}

void ZCPublicServiceAuthorizationViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  auto root = view();
  const CGFloat width = root->bounds().size.width;
  root->setBackgroundColor(UIColor::colorWithWhite(1, 1));

  auto portrait = std::make_shared<UIImageView>(CGRect{{(width - 50) / 2, 82}, {50, 50}});
  protialView = portrait;

  UIFont font = UIFont::systemFontOfSize(16);
  std::string tip = tavi::format("该网页由%@开发，向其提供以下权限即可继续操作", serviceName);
  // The text wraps at 30 points from either side, and 8000 leaves the height practically
  // unbounded. The measured size sets both the label's frame and the header's height.
  CGSize size = ZCUtilities::getTextDrawingSize(tip, font, CGSize{width - 60, 8000});
  auto label = std::make_shared<UILabel>(CGRect{{(width - size.width) / 2, 152}, size});
  label->setText(tip);
  label->setFont(font);
  label->setTextColor(UIColor::colorWithWhite(1, 1));
  label->setTextAlignment(NSTextAlignment::Center);
  label->setNumberOfLines(0);
  tipLabel = label;

  // 152 is the label's top and 20 the margin below it, so a longer tip pushes everything beneath
  // it down.
  const CGFloat headerHeight = size.height + 152 + 20;
  auto header = std::make_shared<UIView>(CGRect{{0, 0}, {width, headerHeight}});
  header->setBackgroundColor(kGreen);
  header->addSubview(portrait);
  header->addSubview(label);
  root->addSubview(header);

  auto permission = std::make_shared<UILabel>(CGRect{{20, headerHeight + 20}, {width - 40, 30}});
  permission->setFont(UIFont::systemFontOfSize(16));
  permission->setText("获取你的公开信息（昵称，头像等)");
  root->addSubview(permission);

  const CGFloat top = headerHeight + 20 + 30 + 40;
  // Two buttons of 120 take 240 points. At width 320 the gap is 80 / 4 = 20, confirm starts at
  // (320 - 240 - 20) / 2 = 30 and cancel at 30 + 120 + 20 = 170.
  const CGFloat gap = (width - 240) / 4;
  const CGFloat confirmX = (width - 240 - gap) / 2;
  auto self = std::static_pointer_cast<ZCPublicServiceAuthorizationViewController>(shared_from_this());
  auto makeButton = [&](CGFloat x, const char* title, UIColor colour, void (ZCPublicServiceAuthorizationViewController::*action)()) {
    auto button = std::make_shared<UIButton>(CGRect{{x, top}, {120, 36}});
    button->setTitle(std::string(title), UIControlStateNormal);
    button->setBackgroundColor(colour);
    button->layer().setCornerRadius(5);
    button->layer().setMasksToBounds(true);
    button->addTarget(self, action, UIControlEventTouchDown);
    root->addSubview(button);
  };
  makeButton(confirmX, "确认登录", kGreen, &ZCPublicServiceAuthorizationViewController::onConfirmed);
  makeButton(confirmX + 120 + gap, "取消登录", kGrey, &ZCPublicServiceAuthorizationViewController::onCanceled);

  // The portrait arrives in the background; a failed fetch leaves the view empty.
  if (!serviceProtialUrl.empty()) {
    std::weak_ptr<UIImageView> weak = portrait;
    tavi::HttpSession::make()->dataTask(tavi::HttpRequest::get(serviceProtialUrl), [weak](const tavi::HttpResult& result) {
      if (!result.ok()) return;
      auto image = UIImage::imageWithData(result.response.body);
      if (!image) return;
      tavi::dispatchMain([weak, image] {
        if (auto view = weak.lock()) view->setImage(image);
      });
    });
  }
}

void ZCPublicServiceAuthorizationViewController::onConfirmed() { finish(true); }
void ZCPublicServiceAuthorizationViewController::onCanceled() { finish(false); }

void ZCPublicServiceAuthorizationViewController::finish(bool allowed) {
  auto done = std::move(completion);
  // A moved-from std::function has an unspecified state, so it is cleared explicitly. A second tap
  // then finds no callback, and the choice is reported once.
  completion = nullptr;
  dismissViewControllerAnimated(true, [done, allowed] {
    if (done) done(allowed);
  });
}
