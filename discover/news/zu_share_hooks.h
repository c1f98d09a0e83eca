// What the news screens ask of the outside share services, installed by the shell from the share
// manager of the accounts (a sibling feature the news screens do not link). Each post names its
// target's fields as the share manager does; `image` is encoded picture bytes ("" for none). An
// unset entry shares nothing and answers "not installed". Main thread only.
#pragma once

#include <functional>
#include <string>

struct ZUDiscoverShareHooks {
  std::function<bool()> isWechatInstalled;
  std::function<bool()> isQQInstalled;
  // (url, content, image, title)
  std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)> wechatSession;
  // (title, url, image, content, extraInfo)
  std::function<void(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&)>
      wechatCircle;
  // (title, content, image, url)
  std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)> qqSession;
  // (post text, content, image)
  std::function<void(const std::string&, const std::string&, const std::string&)> weibo;

  static void install(ZUDiscoverShareHooks hooks);
  [[nodiscard]] static const ZUDiscoverShareHooks& hooks();
};
