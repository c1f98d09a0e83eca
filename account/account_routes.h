// What other subsystems use of the account subsystem's sharing, by class name through the class
// registry (platform/foundation/class_registry.h). Header only: no link to the account library
// needed.
//
//   auto object = tavi::ClassRegistry::shared().createObject(kZUThridShareViewClass);
//   if (auto* sheet = dynamic_cast<ZUShareSheet*>(object.get())) { sheet->setShareDelegate(me); sheet->show(); }
#pragma once

#include <memory>
#include <string>

// Hears which target a person chose on the share sheet. All optional.
class ZUThridShareViewDelegate {
 public:
  virtual ~ZUThridShareViewDelegate() = default;
  virtual bool respondsToShareInWechatFriend() const { return false; }
  virtual bool respondsToShareInWechatCycle() const { return false; }
  virtual bool respondsToShareInQQ() const { return false; }
  virtual bool respondsToShareInWeibo() const { return false; }
  virtual void thridShareViewShouldShareInWechatFriend() {}
  virtual void thridShareViewShouldShareInWechatCycle() {}
  virtual void thridShareViewShouldShareInQQ() {}
  virtual void thridShareViewShouldShareInWeibo() {}
};

// The share sheet of the four targets (WeChat chat, WeChat Moments, QQ, Weibo): a new one each time.
inline constexpr const char* kZUThridShareViewClass = "ZUThridShareView";

class ZUShareSheet {
 public:
  virtual ~ZUShareSheet() = default;
  virtual void setShareDelegate(std::weak_ptr<ZUThridShareViewDelegate> delegate) = 0;
  // Over the application's window on its dimmed backdrop (tag 2016).
  virtual void show() = 0;
  // Out of the window, with its backdrop.
  virtual void hide() = 0;
};

// What shares to each target through the application's share manager; `image` is encoded picture
// bytes. The caller hears nothing back.
inline constexpr const char* kZUShareManagerClass = "ZUUMengAuthShareManager";

class ZUShareManaging {
 public:
  virtual ~ZUShareManaging() = default;
  virtual void shareInWechatSessionWithUrl(const std::string& url, const std::string& content, const std::string& image,
                                           const std::string& title) = 0;
  virtual void shareWechatCircleSessionWithTypeAppWithTitle(const std::string& title, const std::string& url,
                                                            const std::string& image, const std::string& content,
                                                            const std::string& extraInfo) = 0;
  virtual void shareInTencentSessionAsTypeAppWithTitle(const std::string& title, const std::string& content,
                                                       const std::string& image, const std::string& url) = 0;
  // The first argument is Weibo's own share text; `urlResource` says whether a link resource goes with it.
  virtual void shareInWeiboSessionWithTypeAppWithTitle(const std::string& title, const std::string& content,
                                                       const std::string& image, bool urlResource) = 0;
};
