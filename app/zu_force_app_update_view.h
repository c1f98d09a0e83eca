// ZUForceAppUpdateView: the overlay a push shows when a new version must be installed. It covers
// the window with a blurred picture of the screen behind it, a box with the version and what it
// brings, a download button (opens the address; the overlay stays) and a close button.
// Made from its interface file (create). Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/view.h"

class UIImageView;
class UILabel;
class UITextView;

class ZUForceAppUpdateView : public UIView {
 public:
  using UIView::UIView;
  // The first top-level view of the interface file "ZUForceAppUpdateView".
  static std::shared_ptr<ZUForceAppUpdateView> create();
  static void registerInterfaceFile();

  void awakeFromNib() override;
  // versionLabel shows "新版本：<version>".
  void renderVersionNum(const std::string& version, const std::string& information, const std::string& downloadUrl);
  void actionClose();
  void actionDownload();

  std::weak_ptr<UIImageView> bgImageView;
  std::weak_ptr<UIView> boxView;
  std::weak_ptr<UILabel> versionLabel;
  std::weak_ptr<UITextView> infoTextView;
  const std::string& downloadUrl() const { return downloadUrl_; }

 private:
  std::string downloadUrl_;
};
