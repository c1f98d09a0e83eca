/*
 * Shows a message screen and reports to its delegate how it ended; no message leaves from here.
 * Both buttons end in finishWithResult(), Cancel with a fixed result and Send with the configured
 * one. The configuration is one value for the whole process, taken from the environment on first
 * use unless a test has set it before.
 */
#include "platform/services/message_composer.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace {

struct Settings {
  bool canSend = true;
  MessageComposeResult result = MessageComposeResult::Sent;
};
// Empty means not decided yet: the next settings() call then reads the environment.
std::optional<Settings> configured;

const Settings& settings() {
  if (!configured) {
    Settings s;
    if (const char* value = std::getenv("TAVI_SMS")) {
      const std::string_view text(value);
      // Any other value keeps the defaults, which can send and report Sent.
      if (text == "none") s.canSend = false;
      if (text == "failed") s.result = MessageComposeResult::Failed;
    }
    configured = s;
  }
  return *configured;
}

}  // namespace

bool MFMessageComposeViewController::canSendText() { return settings().canSend; }

void MFMessageComposeViewController::tapSend() { finishWithResult(settings().result); }

void MFMessageComposeViewController::tapCancel() { finishWithResult(MessageComposeResult::Cancelled); }

void MFMessageComposeViewController::finishWithResult(MessageComposeResult result) {
  // Keeps this screen alive through the call, since the delegate may let go of the last other
  // reference to it.
  auto keep = sharedAs<MFMessageComposeViewController>();
  if (auto delegate = delegate_.lock()) delegate->messageComposeViewControllerDidFinishWithResult(*this, result);
}

// Recipients and body are copied into the labels here, so they must be set before the view loads.
void MFMessageComposeViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(UIColor::whiteColor());
  const CGFloat width = root->bounds().size.width;
  std::string to = "收件人：";
  // The separator goes before every name but the first: A and B give "收件人：A，B".
  for (size_t i = 0; i < recipients.size(); ++i) to += (i ? "，" : "") + recipients[i];
  auto toLabel = std::make_shared<UILabel>(CGRectMake(15, 64, width - 30, 44));
  toLabel->setText(to);
  auto text = std::make_shared<UILabel>(CGRectMake(15, 118, width - 30, 200));
  text->setNumberOfLines(0);
  text->setText(body);
  auto cancel = std::make_shared<UIButton>(CGRectMake(0, 20, 80, 44));
  cancel->setTitle("取消", UIControlStateNormal);
  cancel->setTitleColor(UIColor(0, 0.48, 1, 1), UIControlStateNormal);
  cancel->addTarget(sharedAs<MFMessageComposeViewController>(), &MFMessageComposeViewController::tapCancel,
                    UIControlEventTouchUpInside);
  auto send = std::make_shared<UIButton>(CGRectMake(width - 80, 20, 80, 44));
  send->setTitle("发送", UIControlStateNormal);
  send->setTitleColor(UIColor(0, 0.48, 1, 1), UIControlStateNormal);
  send->addTarget(sharedAs<MFMessageComposeViewController>(), &MFMessageComposeViewController::tapSend,
                  UIControlEventTouchUpInside);
  for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{toLabel, text, cancel, send}) root->addSubview(v);
}

void MessageComposerSettings::set(bool canSendText, MessageComposeResult sendResult) {
  configured = Settings{canSendText, sendResult};
}

// Also makes the next use read TAVI_SMS again.
void MessageComposerSettings::resetForTesting() { configured.reset(); }
