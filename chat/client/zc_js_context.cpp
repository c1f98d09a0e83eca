/*
 * Runs page scripts in a Duktape heap and gives them the few browser objects they need, built by a
 * prelude script on top of two native functions. Scripts reach C++ through those functions, which
 * find their context by a pointer kept in the heap's global stash. C++ reaches scripts through
 * evaluate(), which also fires timers and sets the location and title. The natives and the prelude
 * have to be in place before page scripts run, which make() sees to.
 */
#include "chat/client/zc_js_context.h"

#include "duktape/duktape.h"

#include <nlohmann/json.hpp>

#include "chat/client/util/zc_logger.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"
#include "platform/ui/web_page_script.h"

namespace {

// Assigning a location only calls __zcNavigate: href keeps its old value until __zcSetHref is
// called. Timer functions stay in script and the host gets just their number. __zcFire deletes the
// entry before the call, so a timer runs at most once, and a cleared one finds no function and
// does nothing. A missing delay becomes NaN and then 0.
constexpr const char* kPrelude = R"JS(
(function (g) {
  var href = "";
  function go(v) { __zcNavigate(String(v)); }
  var loc = {};
  Object.defineProperty(loc, "href", { get: function () { return href; }, set: go, enumerable: true });
  loc.toString = function () { return href; };
  loc.assign = go;
  loc.replace = go;
  Object.defineProperty(g, "location", { get: function () { return loc; }, set: go });
  g.window = g;
  g.document = { title: "" };
  Object.defineProperty(g.document, "location", { get: function () { return loc; }, set: go });
  g.__zcSetHref = function (v) { href = String(v); };
  var timers = {};
  var next = 1;
  g.setTimeout = function (fn, ms) {
    var id = next++;
    timers[id] = fn;
    __zcSchedule(id, Number(ms) || 0);
    return id;
  };
  g.clearTimeout = function (id) { delete timers[id]; };
  g.__zcFire = function (id) {
    var fn = timers[id];
    delete timers[id];
    if (typeof fn === "function") fn();
  };
})(this);
)JS";

std::string literal(const std::string& text) { return ZCJSContext::stringLiteral(text); }

}  // namespace

std::string ZCJSContext::stringLiteral(const std::string& text) {
  // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw.
  std::string json = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // JSON leaves the line and paragraph separators as they are; in script source they end the line.
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    // Each separator is three bytes in UTF-8. The match adds two to i and the loop adds one, so
    // the whole sequence is skipped.
    if (i + 2 < json.size() && json.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028", i += 2;
    } else if (i + 2 < json.size() && json.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029", i += 2;
    } else {
      out += json[i];
    }
  }
  return out;
}

// The page's scripts get the limits a page view's scripts get.
std::shared_ptr<ZCJSContext> ZCJSContext::make() { return make(tavi::ScriptLimits{}); }

std::shared_ptr<ZCJSContext> ZCJSContext::make(const tavi::ScriptLimits& limits) {
  // The private constructor rules out make_shared. The object must still be owned by a shared_ptr,
  // because schedule() calls weak_from_this().
  std::shared_ptr<ZCJSContext> context(new ZCJSContext());
  context->heap_ = std::make_unique<tavi::ScriptHeap>(limits);
  context->ctx_ = context->heap_->context();
  // Scripts cannot reach the stash, so a page can neither read nor change the pointer. It does not
  // own the context, which itself owns the heap.
  duk_push_global_stash(context->ctx_);
  duk_push_pointer(context->ctx_, context.get());
  duk_put_prop_string(context->ctx_, -2, "host");
  duk_pop(context->ctx_);
  // With a fixed argument count Duktape fills in missing arguments as undefined, so the natives
  // can read their indexes without checking how many were passed.
  duk_push_c_function(context->ctx_, &ZCJSContext::navigate, 1);
  duk_put_global_string(context->ctx_, "__zcNavigate");
  duk_push_c_function(context->ctx_, &ZCJSContext::scheduleTimer, 2);
  duk_put_global_string(context->ctx_, "__zcSchedule");
  context->evaluate(kPrelude);
  return context;
}

ZCJSContext::~ZCJSContext() = default;

// Pops both values it pushed, so the caller's argument indexes stay as they were.
ZCJSContext* ZCJSContext::host(duk_hthread* ctx) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "host");
  auto* self = static_cast<ZCJSContext*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return self;
}

int ZCJSContext::navigate(duk_hthread* ctx) {
  duk_size_t length = 0;
  // The safe conversion does not throw: if the value's own toString fails, the text of that error
  // is used instead.
  const char* text = duk_safe_to_lstring(ctx, 0, &length);
  std::string url = tavi::utf8OfScriptText(std::string_view(text, length));
  ZCJSContext* self = host(ctx);
  if (self && self->onNavigate) {
    auto handler = self->onNavigate;  // the handler may replace itself
    handler(url);
  }
  return 0;
}

int ZCJSContext::scheduleTimer(duk_hthread* ctx) {
  int id = duk_to_int(ctx, 0);
  double ms = duk_to_number(ctx, 1);
  if (ZCJSContext* self = host(ctx)) self->schedule(id, ms);
  return 0;
}

void ZCJSContext::schedule(int timerId, double milliseconds) {
  std::weak_ptr<ZCJSContext> weak = weak_from_this();
  // 1500 ms becomes 1.5 s; zero, negative and NaN delays become 0.
  double seconds = milliseconds > 0 ? milliseconds / 1000.0 : 0;
  tavi::dispatchAfter(seconds, [weak, timerId] {
    // The pending block holds only a weak pointer, so a timer does not keep a closed page alive
    // and does nothing once the context is gone.
    if (auto self = weak.lock()) self->evaluate("__zcFire(" + std::to_string(timerId) + ")");
  });
}

std::string ZCJSContext::evaluate(const std::string& script) {
  // The run covers the text conversions too: they may call the page's own toString.
  tavi::ScriptHeap::Run run(*heap_);
  auto text = [this] {
    duk_size_t length = 0;
    const char* bytes = duk_safe_to_lstring(ctx_, -1, &length);
    return tavi::utf8OfScriptText(std::string_view(bytes, length));
  };
  std::string result;
  // A protected evaluation leaves one value on the stack either way, the result or the error, so
  // the single pop below balances both paths.
  if (duk_peval_lstring(ctx_, script.data(), script.size()) != 0) {
    ZCLog(tavi::format("script error: %@", heap_->timedOut() ? heap_->timeOutText() : text()), 5);
  } else if (!duk_is_undefined(ctx_, -1) && !duk_is_null(ctx_, -1)) {
    result = text();
  }
  duk_pop(ctx_);
  return result;
}

void ZCJSContext::runPageScripts(const std::string& html) {
  // Each script is an evaluation of its own: one that throws is logged and the next still runs,
  // with the globals set so far.
  for (const auto& script : tavi::inlineScriptsOfHtml(html)) evaluate(script);
}

// Goes through __zcSetHref and not through location.href, which would report a navigation to
// onNavigate.
void ZCJSContext::setLocation(const std::string& href) { evaluate("__zcSetHref(" + literal(href) + ")"); }

void ZCJSContext::setDocumentTitle(const std::string& title) {
  evaluate("document.title = " + literal(title));
}
