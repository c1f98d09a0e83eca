#include "platform/ui/web_page_script.h"

#include <duktape.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstdlib>

#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/wk_web_view.h"

namespace {

constexpr const char* kPrelude = R"JS(
(function (g) {
  g.window = g;
  function Element(id) { this.id = id; }
  function property(name, get, set) {
    Object.defineProperty(Element.prototype, name, { get: get, set: set, enumerable: true });
  }
  function text() { return __pageText(this.id); }
  function setText(v) { __pageSetText(this.id, String(v)); }
  function height() { return __pageHeight(this.id); }
  property("textContent", text, setText);
  property("innerText", text, setText);
  property("innerHTML", function () { return __pageHtml(this.id); }, function (v) { __pageSetHtml(this.id, String(v)); });
  property("offsetHeight", height);
  property("clientHeight", height);
  property("scrollHeight", height);
  g.document = {
    getElementById: function (id) { id = String(id); return __pageHas(id) ? new Element(id) : null; }
  };
  Object.defineProperty(g.document, "title", { get: function () { return __pageTitle(); }, enumerable: true });
})(this);
)JS";

// The page with its ASCII letters in lower case, every byte where it was: positions found in it
// hold in the page itself (a Unicode case mapping may change a text's length in bytes).
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Pushes a text of the page to the script as valid UTF-8: a malformed sequence reads as U+FFFD, as
// in a browser. (The engine takes a text beginning with certain bytes that are not UTF-8 for one
// of its own symbols.)
void pushPageText(duk_context* ctx, std::string_view text) {
  std::string valid = tavi::fromUtf16(tavi::toUtf16(text));
  duk_push_lstring(ctx, valid.data(), valid.size());
}

// The thrown value on top as a line of the log: a page decides its length, so only its start.
std::string thrownText(duk_context* ctx) {
  constexpr size_t kLoggedUnits = 300;
  return tavi::utf16Prefix(duk_safe_to_string(ctx, -1), kLoggedUnits);
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':'; }

// Where an element stands in the page: its start tag, and its content between the end of the start
// tag and the start of its end tag.
struct ElementAt {
  std::string startTag;  // without '<' and '>'
  size_t innerBegin = 0;
  size_t innerEnd = 0;
};

// The value of attribute `name` in a start tag's text, if it has one.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  size_t i = 0;
  while (i < tag.size() && isNameChar(tag[i])) ++i;  // the tag's own name
  while (i < tag.size()) {
    while (i < tag.size() && !isNameChar(tag[i])) ++i;
    const size_t nameBegin = i;
    while (i < tag.size() && isNameChar(tag[i])) ++i;
    const std::string attr = tavi::toLower(std::string(tag.substr(nameBegin, i - nameBegin)));
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        const size_t end = tag.find(quote, i);
        value = std::string(tag.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        i = end == std::string_view::npos ? tag.size() : end + 1;
      } else {
        const size_t begin = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        value = std::string(tag.substr(begin, i - begin));
      }
    }
    if (!attr.empty() && attr == name) return value;
  }
  return std::nullopt;
}

std::string tagName(std::string_view tag) {
  size_t end = 0;
  while (end < tag.size() && isNameChar(tag[end])) ++end;
  return tavi::toLower(std::string(tag.substr(0, end)));
}

bool isVoid(const std::string& name) {
  static const char* kVoid[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "wbr"};
  for (const char* v : kVoid) {
    if (name == v) return true;
  }
  return false;
}

std::optional<ElementAt> findElement(const std::string& html, const std::string& id) {
  size_t at = 0;
  while ((at = html.find('<', at)) != std::string::npos) {
    const size_t close = html.find('>', at);
    if (close == std::string::npos) return std::nullopt;
    std::string_view tag(html.data() + at + 1, close - at - 1);
    at = close + 1;
    if (tag.empty() || !std::isalpha(static_cast<unsigned char>(tag[0]))) continue;
    if (attribute(tag, "id") != id) continue;
    ElementAt element{std::string(tag), close + 1, close + 1};
    const std::string name = tagName(tag);
    if (isVoid(name) || tag.back() == '/') return element;
    // The matching end tag: elements of the same name may nest inside. Names are compared without
    // regard to case in place: a lowered copy of the whole page for each lookup costs a page a call.
    auto namedHere = [&](size_t pos) {
      if (pos + name.size() > html.size()) return false;
      for (size_t k = 0; k < name.size(); ++k) {
        if (std::tolower(static_cast<unsigned char>(html[pos + k])) != name[k]) return false;
      }
      return pos + name.size() == html.size() || !isNameChar(html[pos + name.size()]);
    };
    int depth = 1;
    size_t scan = close + 1;
    while ((scan = html.find('<', scan)) != std::string::npos) {
      const bool ending = scan + 1 < html.size() && html[scan + 1] == '/';
      const size_t nameAt = scan + (ending ? 2 : 1);
      if (namedHere(nameAt)) {
        const size_t end = html.find('>', scan);
        const bool selfClosing = end != std::string::npos && end > 0 && html[end - 1] == '/';
        if (ending && --depth == 0) {
          element.innerEnd = scan;
          return element;
        }
        if (!ending && !selfClosing) ++depth;
      }
      ++scan;
    }
    element.innerEnd = html.size();  // never closed: it runs to the end, as a browser reads it
    return element;
  }
  return std::nullopt;
}

// The height an inline style gives ("height: 640px"), if any; "line-height" and the like are not it.
std::optional<double> styleHeight(std::string_view startTag) {
  const auto style = attribute(startTag, "style");
  if (!style) return std::nullopt;
  const std::string lower = tavi::toLower(*style);
  size_t at = 0;
  while ((at = lower.find("height", at)) != std::string::npos) {
    const bool own = at == 0 || lower[at - 1] == ';' || std::isspace(static_cast<unsigned char>(lower[at - 1]));
    size_t i = at + 6;
    while (i < lower.size() && std::isspace(static_cast<unsigned char>(lower[i]))) ++i;
    if (own && i < lower.size() && lower[i] == ':') {
      const char* begin = lower.c_str() + i + 1;
      char* end = nullptr;
      const double value = std::strtod(begin, &end);
      // "nan", "inf", "1e999px" or a negative length are no height: a browser drops a declaration
      // it cannot use, and the page's layout must not take them.
      if (end != begin && std::isfinite(value) && value >= 0) return value;
    }
    at += 6;
  }
  return std::nullopt;
}

// JSON.stringify of the value on top, in its place (undefined when it has no JSON form).
duk_ret_t encodeJson(duk_context* ctx, void*) {
  duk_json_encode(ctx, -1);
  return 1;
}

std::string escapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

namespace tavi {

std::vector<std::string> inlineScriptsOfHtml(std::string_view html) {
  std::vector<std::string> scripts;
  const std::string lower = asciiLower(html);
  size_t at = 0;
  while ((at = lower.find("<script", at)) != std::string::npos) {
    const size_t open = lower.find('>', at);
    if (open == std::string::npos) break;
    const size_t close = lower.find("</script", open);
    if (close == std::string::npos) break;
    if (!attribute(std::string_view(lower).substr(at + 1, open - at - 1), "src")) {
      scripts.emplace_back(html.substr(open + 1, close - open - 1));
    }
    at = close + 8;
  }
  return scripts;
}

// Each block carries its size in a header ahead of it, so that a block given back is taken off the count.
struct ScriptHeap::Budget {
  size_t used = 0;
  size_t limit;
  static constexpr size_t kHeader = alignof(std::max_align_t);

  static void* allocate(void* udata, duk_size_t size) { return reallocate(udata, nullptr, size); }
  static void* reallocate(void* udata, void* ptr, duk_size_t size) {
    auto& budget = *static_cast<Budget*>(udata);
    char* base = ptr ? static_cast<char*>(ptr) - kHeader : nullptr;
    const size_t old = base ? *reinterpret_cast<size_t*>(base) : 0;
    if (size == 0) {
      std::free(base);
      budget.used -= old;
      return nullptr;
    }
    if (size > budget.limit || budget.used - old + size > budget.limit) return nullptr;
    auto* block = static_cast<char*>(std::realloc(base, size + kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    budget.used = budget.used - old + size;
    return block + kHeader;
  }
  static void release(void* udata, void* ptr) { reallocate(udata, ptr, 0); }
  [[noreturn]] static void fatal(void*, const char* message) {
    TAVI_LOG(Error, "web", std::string("page script engine failed: ") + (message ? message : ""));
    std::abort();
  }
};

ScriptHeap::ScriptHeap(size_t limit)
    : budget_(std::make_unique<Budget>(Budget{0, limit})),
      ctx_(duk_create_heap(&Budget::allocate, &Budget::reallocate, &Budget::release, budget_.get(),
                           &Budget::fatal)) {}

ScriptHeap::~ScriptHeap() {
  if (ctx_) duk_destroy_heap(ctx_);
}

WebPageScript::WebPageScript(std::string html, TextHeight textHeight)
    : html_(std::move(html)), textHeight_(std::move(textHeight)), heap_(kScriptMemoryLimit), ctx_(heap_.context()) {
  duk_push_global_stash(ctx_);
  duk_push_pointer(ctx_, this);
  duk_put_prop_string(ctx_, -2, "page");
  duk_pop(ctx_);
  const std::pair<const char*, std::pair<duk_c_function, duk_idx_t>> natives[] = {
      {"__pageHas", {&WebPageScript::hasElement, 1}},      {"__pageText", {&WebPageScript::elementText, 1}},
      {"__pageSetText", {&WebPageScript::setElementText, 2}}, {"__pageHtml", {&WebPageScript::elementHtml, 1}},
      {"__pageSetHtml", {&WebPageScript::setElementHtml, 2}}, {"__pageHeight", {&WebPageScript::elementHeight, 1}},
      {"__pageTitle", {&WebPageScript::documentTitle, 0}}};
  for (const auto& [name, function] : natives) {
    duk_push_c_function(ctx_, function.first, function.second);
    duk_put_global_string(ctx_, name);
  }
  (void)evaluate(kPrelude);
  // A page script that fails is logged by evaluate; the next one still runs.
  for (const auto& script : inlineScriptsOfHtml(html_)) (void)evaluate(script);
}

WebPageScript& WebPageScript::self(duk_hthread* ctx) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "page");
  auto* page = static_cast<WebPageScript*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return *page;
}

std::optional<nlohmann::ordered_json> WebPageScript::evaluate(const std::string& script) {
  std::optional<nlohmann::ordered_json> result;
  if (duk_peval_lstring(ctx_, script.data(), script.size()) != 0) {
    TAVI_LOG(Info, "web", "page script failed: " + thrownText(ctx_));
  } else if (duk_is_undefined(ctx_, -1) || duk_is_null(ctx_, -1)) {
    result = nlohmann::ordered_json();
  } else if (duk_is_boolean(ctx_, -1)) {
    result = nlohmann::ordered_json(static_cast<bool>(duk_get_boolean(ctx_, -1)));
  } else if (duk_is_number(ctx_, -1)) {
    // Whole numbers come back as integers, as a page's numbers reach the host.
    const double number = duk_get_number(ctx_, -1);
    if (std::trunc(number) == number && std::fabs(number) < 9.0e15) {
      result = nlohmann::ordered_json(static_cast<int64_t>(number));
    } else {
      result = nlohmann::ordered_json(number);
    }
  } else if (duk_is_string(ctx_, -1)) {
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx_, -1, &length);
    result = nlohmann::ordered_json(std::string(text, length));
  } else if (duk_safe_call(ctx_, encodeJson, nullptr, 1, 1) == DUK_EXEC_SUCCESS) {
    // Encoded under protection: a cyclic value or a throwing getter must not end the process.
    duk_size_t length = 0;
    const char* encoded = duk_get_lstring(ctx_, -1, &length);
    result = nlohmann::ordered_json::parse(encoded ? std::string_view(encoded, length) : "null", nullptr, false);
    if (result->is_discarded()) result = nlohmann::ordered_json();
  } else {
    TAVI_LOG(Info, "web", "page script result not encodable: " + thrownText(ctx_));
  }
  duk_pop(ctx_);
  return result;
}

int WebPageScript::hasElement(duk_hthread* ctx) {
  duk_push_boolean(ctx, findElement(self(ctx).html_, duk_require_string(ctx, 0)).has_value());
  return 1;
}

int WebPageScript::elementText(duk_hthread* ctx) {
  const WebPageScript& page = self(ctx);
  const auto element = findElement(page.html_, duk_require_string(ctx, 0));
  if (!element) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "no such element");
  pushPageText(ctx, visibleTextOfHtml(std::string_view(page.html_).substr(element->innerBegin,
                                                                          element->innerEnd - element->innerBegin)));
  return 1;
}

int WebPageScript::elementHtml(duk_hthread* ctx) {
  const WebPageScript& page = self(ctx);
  const auto element = findElement(page.html_, duk_require_string(ctx, 0));
  if (!element) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "no such element");
  pushPageText(ctx, std::string_view(page.html_).substr(element->innerBegin, element->innerEnd - element->innerBegin));
  return 1;
}

int WebPageScript::setElementText(duk_hthread* ctx) {
  duk_push_string(ctx, escapeHtml(duk_require_string(ctx, 1)).c_str());
  duk_replace(ctx, 1);
  return setElementHtml(ctx);
}

int WebPageScript::setElementHtml(duk_hthread* ctx) {
  WebPageScript& page = self(ctx);
  const auto element = findElement(page.html_, duk_require_string(ctx, 0));
  if (!element) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "no such element");
  duk_size_t length = 0;
  const char* content = duk_require_lstring(ctx, 1, &length);
  page.html_.replace(element->innerBegin, element->innerEnd - element->innerBegin, content, length);
  return 0;
}

int WebPageScript::elementHeight(duk_hthread* ctx) {
  const WebPageScript& page = self(ctx);
  const auto element = findElement(page.html_, duk_require_string(ctx, 0));
  if (!element) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "no such element");
  double height = 0;
  if (auto styled = styleHeight(element->startTag)) {
    height = *styled;
  } else if (page.textHeight_) {
    height = page.textHeight_(visibleTextOfHtml(
        std::string_view(page.html_).substr(element->innerBegin, element->innerEnd - element->innerBegin)));
  }
  duk_push_number(ctx, height);
  return 1;
}

int WebPageScript::documentTitle(duk_hthread* ctx) {
  const std::string& html = self(ctx).html_;
  const std::string lower = asciiLower(html);
  std::string title;
  if (const size_t at = lower.find("<title"); at != std::string::npos) {
    const size_t open = lower.find('>', at);
    const size_t close = open == std::string::npos ? std::string::npos : lower.find("</title", open);
    if (close != std::string::npos) title = visibleTextOfHtml("<p>" + html.substr(open + 1, close - open - 1) + "</p>");
  }
  pushPageText(ctx, title);
  return 1;
}

}  // namespace tavi
