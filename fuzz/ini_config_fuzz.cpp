// The ini configuration reader over any file content and section path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quotekit/config/ini_config_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes a path: the input lives in an anonymous file reached through /proc.
  static const int fd = ::memfd_create("ini_fuzz", 0);
  if (fd < 0) std::abort();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  fuzz::Input input(data, size);
  static constexpr const char* kSections[] = {"", "/server", "/a/b", "/"};
  const char* section = kSections[input.byte() % 4];
  const std::string_view rest = input.rest();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, rest.data(), rest.size(), 0) != static_cast<ssize_t>(rest.size())) {
    std::abort();
  }
  tcore2::CConfigNode* root = tcore2::CIniConfigReader().Load(path.c_str(), section);
  if (!root) return 0;
  root->AddRef();
  for (tcore2::IRCfgObj* child = root->GetFirstChild(); child; child = child->GetNextSibling()) {
    (void)child->GetName();  // surviving the call is the check
    (void)child->GetText();  // surviving the call is the check
    (void)child->GetAttr("key");  // surviving the call is the check
  }
  root->Release();
  return 0;
}
