// WebPageScript: the scripts of one page shown in a web view, run against the page's HTML text. It
// knows the little of a document that the client's pages use:
//  - `window` (the global object) and `document.title` (the text of the page's <title>);
//  - `document.getElementById(id)`: null when no element has that id, else an element whose
//    `textContent` / `innerText` (its visible text; a write replaces its content with the text,
//    escaped) and `innerHTML` (its content as HTML; a write replaces it) read and change the page,
//    and whose `offsetHeight`, `clientHeight` and `scrollHeight` are the height of its inline style
//    ("height: 640px") when it has one, else the height its text takes when the page is drawn
//    (the web view gives that measure).
// The page's inline <script> elements run once, in order, when it is made; one that fails is
// logged and the rest still run, as in a browser. Page scripts reach nothing else: no network,
// files, timers or host calls. The engine's memory is held to kScriptMemoryLimit: past it an
// allocation throws into the script. There is no limit on time: a script that never ends holds the
// main thread.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct duk_hthread;

namespace tavi {

// The inline scripts of `html`, in order (a <script> with a src attribute is left out).
std::vector<std::string> inlineScriptsOfHtml(std::string_view html);

// A script engine's heap for scripts that come with pages: its memory counts against `limit`, and past
// it an allocation fails and the engine throws into the script instead of the heap growing without end.
class ScriptHeap {
 public:
  explicit ScriptHeap(size_t limit);
  ~ScriptHeap();
  ScriptHeap(const ScriptHeap&) = delete;
  ScriptHeap& operator=(const ScriptHeap&) = delete;

  duk_hthread* context() const { return ctx_; }

 private:
  struct Budget;
  std::unique_ptr<Budget> budget_;  // outlives ctx_, which allocates through it
  duk_hthread* ctx_ = nullptr;
};

class WebPageScript {
 public:
  // A page from the network is at most 32 MiB; this leaves its scripts room to copy it a few times.
  static constexpr size_t kScriptMemoryLimit = 128u << 20;

  // How high the element's visible text stands when the page is drawn.
  using TextHeight = std::function<double(const std::string& visibleText)>;

  WebPageScript(std::string html, TextHeight textHeight);
  WebPageScript(const WebPageScript&) = delete;
  WebPageScript& operator=(const WebPageScript&) = delete;

  // The value of `script` as JSON (undefined gives null), or nothing when it threw.
  [[nodiscard]] std::optional<nlohmann::ordered_json> evaluate(const std::string& script);
  // The page as its scripts have left it.
  const std::string& html() const { return html_; }

 private:
  static int hasElement(duk_hthread* ctx);
  static int elementText(duk_hthread* ctx);
  static int setElementText(duk_hthread* ctx);
  static int elementHtml(duk_hthread* ctx);
  static int setElementHtml(duk_hthread* ctx);
  static int elementHeight(duk_hthread* ctx);
  static int documentTitle(duk_hthread* ctx);
  static WebPageScript& self(duk_hthread* ctx);

  std::string html_;
  TextHeight textHeight_;
  ScriptHeap heap_;
  duk_hthread* const ctx_;
};

}  // namespace tavi
