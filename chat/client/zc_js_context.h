// The script context of a page shown in the bridge web view: an embedded script engine with the
// little of a browser page the bridge needs: `window` (the global object), `window.location`
// (setting it is reported as a navigation), `document.title`, and setTimeout / clearTimeout on the
// main run loop. Page scripts have no other way out: no network, files or host calls. Their memory and
// the time of each evaluation (a timer's included) are held to a page view's limits: a script past
// either fails as a throw does, and the context goes on.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct duk_hthread;
namespace tavi {
class ScriptHeap;
struct ScriptLimits;
}

class ZCJSContext : public std::enable_shared_from_this<ZCJSContext> {
 public:
  static std::shared_ptr<ZCJSContext> make();
  static std::shared_ptr<ZCJSContext> make(const tavi::ScriptLimits& limits);
  ~ZCJSContext();
  ZCJSContext(const ZCJSContext&) = delete;
  ZCJSContext& operator=(const ZCJSContext&) = delete;

  // Runs `script` and returns the text of its value as valid UTF-8 ("" for undefined, null and a
  // script error, which is logged).
  std::string evaluate(const std::string& script);
  // Runs the inline <script> elements of `html` in order (those with a src attribute are skipped).
  void runPageScripts(const std::string& html);
  // `text` as a double-quoted string literal that a script reads back as exactly `text` (JSON's
  // escaping, plus the two line separators JSON leaves raw).
  static std::string stringLiteral(const std::string& text);

  // What location.href and document.title read.
  void setLocation(const std::string& href);
  void setDocumentTitle(const std::string& title);

  // Told when a script sets window.location, location.href or document.location, or calls
  // location.assign / location.replace.
  std::function<void(const std::string& url)> onNavigate;

 private:
  ZCJSContext() = default;
  void schedule(int timerId, double milliseconds);
  static int navigate(duk_hthread* ctx);
  static int scheduleTimer(duk_hthread* ctx);
  static ZCJSContext* host(duk_hthread* ctx);

  std::unique_ptr<tavi::ScriptHeap> heap_;
  duk_hthread* ctx_ = nullptr;
};
