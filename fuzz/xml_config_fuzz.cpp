// The XML configuration reader (template sets, configuration files) over any bytes and sections.
#include "fuzz/fuzz_support.h"
#include "quotekit/config/xml_config_reader.h"

namespace {

void walk(tcore2::IRCfgObj* node, int depth) {
  if (!node || depth > 64) return;
  (void)node->GetName();  // surviving the call is the check
  (void)node->GetText();  // surviving the call is the check
  for (uint32_t i = 0; i < 16; ++i) {
    const char* name = node->GetAttrName(i);
    if (!name) break;
    (void)node->GetAttr(name);  // surviving the call is the check
  }
  for (tcore2::IRCfgObj* child = node->GetFirstChild(); child; child = child->GetNextSibling()) walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  static constexpr const char* kSections[] = {"", "/cvtemplate", "/a/b", "/root/x/y"};
  const char* section = kSections[input.byte() % 4];
  const std::string_view rest = input.rest();
  tcore2::CConfigNode* root = tcore2::CXmlConfigReader().LoadMemory(rest.data(), rest.size(), section);
  if (!root) return 0;
  root->AddRef();
  walk(root, 0);
  root->Release();
  return 0;
}
