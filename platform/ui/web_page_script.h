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
// files, timers or host calls. Pages come from outside, so their scripts are held to limits
// (ScriptLimits): memory (the engine's heap together with the page text and the copies made of it
// for the scripts) and time (each evaluation, the inline scripts one by one). A script past either
// fails as a throw does, and the page goes on.
//
// Main thread only.
#pragma once

#include <chrono>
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

// A text of the script engine as valid UTF-8. The engine keeps a character beyond the basic plane
// that a script made as two encoded surrogates; here they become the one character. A lone
// surrogate, a symbol's marker byte or any other malformed sequence becomes U+FFFD.
std::string utf8OfScriptText(std::string_view engineText);

// What scripts that come with pages may take.
struct ScriptLimits {
  // A page from the network is at most 32 MiB; this leaves its scripts room to copy it a few times.
  size_t memory = 128u << 20;
  // How long one evaluation may run: a script that never ends would otherwise hold the main thread.
  std::chrono::nanoseconds time = std::chrono::seconds(2);
};

// A script engine's heap for scripts that come with pages. Its memory counts against the limit, and
// past it an allocation fails and the engine throws into the script instead of the heap growing
// without end. Every evaluation runs inside a Run: once the run has lasted the time limit the engine
// throws a RangeError into the script at its next step, and again at every step after, so a script
// that catches it cannot go on; the run's owner then sees timedOut().
class ScriptHeap {
 public:
  explicit ScriptHeap(ScriptLimits limits);
  ~ScriptHeap();
  ScriptHeap(const ScriptHeap&) = delete;
  ScriptHeap& operator=(const ScriptHeap&) = delete;

  duk_hthread* context() const { return ctx_; }

  // The time of one evaluation, from construction to destruction. Runs nest (a host function that
  // evaluates again): an inner run lives on the outermost one's clock.
  class Run {
   public:
    explicit Run(ScriptHeap& heap);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    ScriptHeap& heap_;
  };
  // True once the current run (or the last one, after it ended) went past the time limit.
  bool timedOut() const;
  // What a log says of such a run.
  std::string timeOutText() const;

  // Memory held outside the engine on behalf of its scripts (a page's text and the copies of it that
  // reach them) counts in the same limit. reserve is false, and counts nothing, when the bytes do not
  // fit; hold counts them whatever the limit says (what is already held must be counted).
  [[nodiscard]] bool reserve(size_t bytes);
  void hold(size_t bytes);
  void release(size_t bytes);

 private:
  struct Budget;
  std::unique_ptr<Budget> budget_;  // outlives ctx_, which allocates through it
  duk_hthread* ctx_ = nullptr;
};

class WebPageScript {
 public:
  // How high the element's content (its inner HTML) stands when the page is drawn.
  using TextHeight = std::function<double(std::string_view html)>;

  WebPageScript(std::string html, TextHeight textHeight, ScriptLimits limits = {});
  WebPageScript(const WebPageScript&) = delete;
  WebPageScript& operator=(const WebPageScript&) = delete;

  // The value of `script` as JSON (undefined and a symbol give null), or nothing when it threw, ran out
  // of memory or of time.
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
  // Replaces [begin, end) of the page with `content`, the new page counted in the heap's limit in place
  // of the old one; throws into the script, leaving the page as it was, when it does not fit.
  void replacePage(duk_hthread* ctx, size_t begin, size_t end, std::string_view content);

  std::string html_;
  size_t heldForPage_ = 0;  // what the page text counts in the heap's limit
  TextHeight textHeight_;
  ScriptHeap heap_;
  duk_hthread* const ctx_;
};

}  // namespace tavi
