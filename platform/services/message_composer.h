// Stand-in for the system's SMS composer: a screen showing the message and its recipients with the
// buttons "取消" and "发送". Whether the phone can send text, and what a send comes to, are settings:
// MessageComposerSettings (tests), or TAVI_SMS at first use: "sent" (the default), "failed", or
// "none" (the phone cannot send text). A person's tap (or a test's finishWithResult) tells the
// delegate; the composer never dismisses itself, its presenter does. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

class MFMessageComposeViewController;

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MFMessageComposeViewControllerDelegate {
 public:
  virtual ~MFMessageComposeViewControllerDelegate() = default;
  virtual void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& controller,
                                                               MessageComposeResult result) = 0;
};

class MFMessageComposeViewController : public UIViewController {
 public:
  static bool canSendText();

  std::string body;
  std::vector<std::string> recipients;
  void setMessageComposeDelegate(const std::shared_ptr<MFMessageComposeViewControllerDelegate>& delegate) {
    delegate_ = delegate;
  }

  // The send button's outcome comes from the settings; cancel is always Cancelled.
  void tapSend();
  void tapCancel();
  void finishWithResult(MessageComposeResult result);

  void viewDidLoad() override;

 private:
  std::weak_ptr<MFMessageComposeViewControllerDelegate> delegate_;
};

struct MessageComposerSettings {
  static void set(bool canSendText, MessageComposeResult sendResult);
  static void resetForTesting();
};
