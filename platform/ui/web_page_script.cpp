#include "platform/ui/web_page_script.h"

#include "duktape/duktape.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <utility>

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

// One sequence of UTF-8 text: its code point (an encoded surrogate stays one here) and its length in
// bytes. A malformed sequence reads as U+FFFD over the bytes that began it (at least one).
struct Sequence {
  char32_t codePoint;
  size_t length;
  bool wellFormed = true;
};

Sequence readSequence(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  size_t trailing;
  char32_t codePoint, least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1, codePoint = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2, codePoint = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3, codePoint = lead & 0x07, least = 0x10000;
  } else {
    return {0xFFFD, 1, false};
  }
  for (size_t i = 1; i <= trailing; ++i) {
    if (at + i >= text.size()) return {0xFFFD, i, false};
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, i, false};
    codePoint = codePoint << 6 | (next & 0x3F);
  }
  if (codePoint < least || codePoint > 0x10FFFF) return {0xFFFD, trailing + 1, false};
  return {codePoint, trailing + 1};
}

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Whether `text` is UTF-8 as it stands: well formed, without encoded surrogates.
bool isValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const Sequence sequence = readSequence(text, at);
    if (!sequence.wellFormed || isSurrogate(sequence.codePoint)) return false;
    at += sequence.length;
  }
  return true;
}

// The valid UTF-8 form of `text`, appended to `out` when given; its length in bytes either way.
// `joinSurrogates`: an encoded high surrogate followed by an encoded low one is the character they
// stand for (the engine's way of keeping such characters); otherwise every surrogate is U+FFFD.
size_t appendValidUtf8(std::string_view text, bool joinSurrogates, std::string* out) {
  size_t length = 0;
  for (size_t at = 0; at < text.size();) {
    const Sequence sequence = readSequence(text, at);
    char32_t c = sequence.codePoint;
    at += sequence.length;
    if (isSurrogate(c)) {
      const Sequence low = at < text.size() ? readSequence(text, at) : Sequence{0, 0, false};
      if (joinSurrogates && c <= 0xDBFF && low.codePoint >= 0xDC00 && low.codePoint <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low.codePoint - 0xDC00);
        at += low.length;
      } else {
        c = 0xFFFD;
      }
    }
    length += utf8Length(c);
    if (out) tavi::appendUtf8(*out, c);
  }
  return length;
}

// Bytes held outside the engine for a script while this lives, counted in the heap's limit; when they
// do not fit, the script gets a RangeError instead (the engine's own answer to a failed allocation).
class Held {
 public:
  Held(tavi::ScriptHeap& heap, duk_context* ctx, size_t bytes) : heap_(heap), bytes_(bytes) {
    // duk_error never returns: it throws the RangeError into the script.
    if (!heap_.reserve(bytes_)) (void)duk_error(ctx, DUK_ERR_RANGE_ERROR, "out of memory for the page's text");
  }
  ~Held() { heap_.release(bytes_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // The bytes stay counted after this goes: their owner took them over.
  size_t keep() { return std::exchange(bytes_, 0); }

 private:
  tavi::ScriptHeap& heap_;
  size_t bytes_;
};

// Pushes a text of the page to the script as valid UTF-8: a malformed sequence reads as U+FFFD, as
// in a browser. (The engine takes a text beginning with certain bytes that are not UTF-8 for one
// of its own symbols.) A copy made for that counts in the heap's limit.
void pushPageText(duk_context* ctx, tavi::ScriptHeap& heap, std::string_view text) {
  if (isValidUtf8(text)) {
    duk_push_lstring(ctx, text.data(), text.size());
    return;
  }
  const size_t length = appendValidUtf8(text, false, nullptr);
  Held held(heap, ctx, length);
  std::string valid;
  valid.reserve(length);
  appendValidUtf8(text, false, &valid);
  duk_push_lstring(ctx, valid.data(), valid.size());
}

// The visible text of a part of the page, its copy counted in the heap's limit while `held` lives (it
// is never longer than its HTML: every tag or entity gives at most one character of less).
std::string visibleTextOf(duk_context* ctx, tavi::ScriptHeap& heap, std::string_view html, std::optional<Held>& held) {
  held.emplace(heap, ctx, html.size());
  return tavi::visibleTextOfHtml(html);
}

// The thrown value on top as a line of the log: a page decides its length, so only its start.
std::string thrownText(duk_context* ctx) {
  constexpr size_t kLoggedUnits = 300;
  duk_size_t length = 0;
  const char* text = duk_safe_to_lstring(ctx, -1, &length);
  return tavi::utf16Prefix(tavi::utf8OfScriptText(std::string_view(text, length)), kLoggedUnits);
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':'; }

// Where an element stands in the page: its start tag, and its content between the end of the start
// tag and the start of its end tag. Places, not copies: a page's parts may be most of the memory its
// scripts are allowed.
struct ElementAt {
  size_t tagBegin = 0;  // after '<'
  size_t tagEnd = 0;    // at '>'
  size_t innerBegin = 0;
  size_t innerEnd = 0;

  std::string_view startTag(std::string_view html) const { return html.substr(tagBegin, tagEnd - tagBegin); }
  std::string_view inner(std::string_view html) const { return html.substr(innerBegin, innerEnd - innerBegin); }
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
    ElementAt element{close - tag.size(), close, close + 1, close + 1};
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

const char* htmlEscape(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

size_t escapedLength(std::string_view text) {
  size_t length = 0;
  for (char c : text) length += htmlEscape(c) ? std::char_traits<char>::length(htmlEscape(c)) : 1;
  return length;
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(escapedLength(text));
  for (char c : text) {
    if (const char* escaped = htmlEscape(c)) {
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// Where `lowerNeedle` first stands in `text` from `from` on, ASCII letters compared without regard to
// case; in place, since a lowered copy of a page costs a page.
size_t findCaseless(std::string_view text, std::string_view lowerNeedle, size_t from) {
  for (size_t at = from; at + lowerNeedle.size() <= text.size(); ++at) {
    size_t k = 0;
    while (k < lowerNeedle.size() &&
           std::tolower(static_cast<unsigned char>(text[at + k])) == static_cast<unsigned char>(lowerNeedle[k])) {
      ++k;
    }
    if (k == lowerNeedle.size()) return at;
  }
  return std::string_view::npos;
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

std::string utf8OfScriptText(std::string_view engineText) {
  if (isValidUtf8(engineText)) return std::string(engineText);
  std::string out;
  out.reserve(appendValidUtf8(engineText, true, nullptr));
  appendValidUtf8(engineText, true, &out);
  return out;
}

// The heap's accounts: memory (each block carries its size in a header ahead of it, so that a block
// given back is taken off the count) and the time of the current run.
struct ScriptHeap::Budget {
  using Clock = std::chrono::steady_clock;

  // First, where the engine's configuration looks for it (see ScriptEngine.cmake).
  tavi_script_time_check timeIsUp = &Budget::checkTime;
  size_t used = 0;
  size_t limit = 0;
  Clock::duration timeLimit{};
  Clock::time_point deadline{};
  int runs = 0;
  bool timedOut = false;
  static constexpr size_t kHeader = alignof(std::max_align_t);

  // Once the time is up it stays up until the run ends: the engine keeps throwing at every step only
  // while this says so, and a script's catch would otherwise carry on.
  static duk_bool_t checkTime(void* udata) {
    auto& budget = *static_cast<Budget*>(udata);
    if (budget.runs == 0) return 0;
    if (!budget.timedOut && Clock::now() >= budget.deadline) budget.timedOut = true;
    return budget.timedOut ? 1 : 0;
  }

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

ScriptHeap::ScriptHeap(ScriptLimits limits) : budget_(std::make_unique<Budget>()) {
  static_assert(std::is_standard_layout_v<Budget> && offsetof(Budget, timeIsUp) == 0,
                "the engine reads the time check at the start of the heap's user data");
  budget_->limit = limits.memory;
  budget_->timeLimit = std::chrono::duration_cast<Budget::Clock::duration>(limits.time);
  ctx_ = duk_create_heap(&Budget::allocate, &Budget::reallocate, &Budget::release, budget_.get(), &Budget::fatal);
}

ScriptHeap::~ScriptHeap() {
  if (ctx_) duk_destroy_heap(ctx_);
}

ScriptHeap::Run::Run(ScriptHeap& heap) : heap_(heap) {
  Budget& budget = *heap_.budget_;
  if (budget.runs++ > 0) return;
  budget.timedOut = false;
  budget.deadline = Budget::Clock::now() + budget.timeLimit;
}

ScriptHeap::Run::~Run() { --heap_.budget_->runs; }

bool ScriptHeap::timedOut() const { return budget_->timedOut; }

std::string ScriptHeap::timeOutText() const {
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(budget_->timeLimit);
  return "it ran past its time limit of " + std::to_string(limit.count()) + " ms";
}

bool ScriptHeap::reserve(size_t bytes) {
  if (bytes > budget_->limit || budget_->used > budget_->limit - bytes) return false;
  budget_->used += bytes;
  return true;
}

void ScriptHeap::hold(size_t bytes) { budget_->used += bytes; }

void ScriptHeap::release(size_t bytes) { budget_->used -= bytes; }

WebPageScript::WebPageScript(std::string html, TextHeight textHeight, ScriptLimits limits)
    : html_(std::move(html)), textHeight_(std::move(textHeight)), heap_(limits), ctx_(heap_.context()) {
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
  // The prelude is our own fixed text; evaluate logs it should it ever fail, and the page runs without it.
  (void)evaluate(kPrelude);
  // Counted once the engine is set up, so that its own start never fails for a large page.
  heldForPage_ = html_.capacity();
  heap_.hold(heldForPage_);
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
  ScriptHeap::Run run(heap_);
  std::optional<nlohmann::ordered_json> result;
  // The thrown value's text is read first: a page's own toString may be what runs out of time.
  auto logFailure = [this](const char* what) {
    const std::string thrown = thrownText(ctx_);
    TAVI_LOG(Info, "web", heap_.timedOut() ? "page script stopped: " + heap_.timeOutText() : what + thrown);
  };
  if (duk_peval_lstring(ctx_, script.data(), script.size()) != 0) {
    logFailure("page script failed: ");
  } else if (duk_is_undefined(ctx_, -1) || duk_is_null(ctx_, -1) || duk_is_symbol(ctx_, -1)) {
    // A symbol has no JSON form, as undefined has none.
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
    result = nlohmann::ordered_json(utf8OfScriptText(std::string_view(text, length)));
  } else if (duk_safe_call(ctx_, encodeJson, nullptr, 1, 1) == DUK_EXEC_SUCCESS) {
    // Encoded under protection: a cyclic value or a throwing getter must not end the process.
    duk_size_t length = 0;
    const char* encoded = duk_get_lstring(ctx_, -1, &length);
    result = nlohmann::ordered_json::parse(encoded ? utf8OfScriptText(std::string_view(encoded, length)) : "null",
                                           nullptr, false);
    if (result->is_discarded()) result = nlohmann::ordered_json();
  } else {
    logFailure("page script result not encodable: ");
  }
  duk_pop(ctx_);
  return result;
}

int WebPageScript::hasElement(duk_hthread* ctx) {
  duk_push_boolean(ctx, findElement(self(ctx).html_, duk_require_string(ctx, 0)).has_value());
  return 1;
}

int WebPageScript::elementText(duk_hthread* ctx) {
  WebPageScript& page = self(ctx);
  const auto element = findElement(page.html_, duk_require_string(ctx, 0));
  if (!element) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "no such element");
  std::optional<Held> held;
  pushPageText(ctx, page.heap_, visibleTextOf(ctx, page.heap_, element->inner(page.html_), held));
  return 1;
}

int WebPageScript::elementHtml(duk_hthread* ctx) {
  WebPageScript& page = self(ctx);
  const auto element = findElement(page.html_, duk_require_string(ctx, 0));
  if (!element) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "no such element");
  pushPageText(ctx, page.heap_, element->inner(page.html_));
  return 1;
}

int WebPageScript::setElementText(duk_hthread* ctx) {
  WebPageScript& page = self(ctx);
  const auto element = findElement(page.html_, duk_require_string(ctx, 0));
  if (!element) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "no such element");
  duk_size_t length = 0;
  const char* text = duk_require_lstring(ctx, 1, &length);
  const std::string_view plain(text, length);
  Held escaped(page.heap_, ctx, escapedLength(plain));
  page.replacePage(ctx, element->innerBegin, element->innerEnd, escapeHtml(plain));
  return 0;
}

int WebPageScript::setElementHtml(duk_hthread* ctx) {
  WebPageScript& page = self(ctx);
  const auto element = findElement(page.html_, duk_require_string(ctx, 0));
  if (!element) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "no such element");
  duk_size_t length = 0;
  const char* content = duk_require_lstring(ctx, 1, &length);
  page.replacePage(ctx, element->innerBegin, element->innerEnd, std::string_view(content, length));
  return 0;
}

void WebPageScript::replacePage(duk_hthread* ctx, size_t begin, size_t end, std::string_view content) {
  // Built beside the old page, as a replace that grows would; both count until the old one goes.
  const size_t size = html_.size() - (end - begin) + content.size();
  Held held(heap_, ctx, size);
  std::string page;
  page.reserve(size);
  page.append(html_, 0, begin).append(content).append(html_, end);
  html_.swap(page);
  heap_.release(std::exchange(heldForPage_, held.keep()));
}

int WebPageScript::elementHeight(duk_hthread* ctx) {
  WebPageScript& page = self(ctx);
  const auto element = findElement(page.html_, duk_require_string(ctx, 0));
  if (!element) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "no such element");
  double height = 0;
  if (auto styled = styleHeight(element->startTag(page.html_))) {
    height = *styled;
  } else if (page.textHeight_) {
    height = page.textHeight_(element->inner(page.html_));
  }
  duk_push_number(ctx, height);
  return 1;
}

int WebPageScript::documentTitle(duk_hthread* ctx) {
  WebPageScript& page = self(ctx);
  const std::string& html = page.html_;
  std::optional<Held> copied, held;
  std::string title;
  if (const size_t at = findCaseless(html, "<title", 0); at != std::string::npos) {
    const size_t open = html.find('>', at);
    const size_t close = open == std::string::npos ? std::string::npos : findCaseless(html, "</title", open);
    if (close != std::string::npos) {
      const std::string_view text = std::string_view(html).substr(open + 1, close - open - 1);
      copied.emplace(page.heap_, ctx, text.size() + 7);
      title = visibleTextOf(ctx, page.heap_, "<p>" + std::string(text) + "</p>", held);
    }
  }
  pushPageText(ctx, page.heap_, title);
  return 1;
}

}  // namespace tavi
