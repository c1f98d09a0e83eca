// The window of the windowed host, on SDL2: the screen at the largest whole scale that fits the
// display, redrawn only after the main loop did work, an input arrived or an animation runs, and
// then only when the picture changed (a poll that brought nothing new paints nothing; a caret's
// blink paints only the caret's strip). The picture
// is Cairo's, put on the window's own surface: no renderer, so no GL stack with its libraries, its
// threads and its hundred megabytes. Between changes the main run loop sleeps until input, a post or
// a timer wakes it.
#include <SDL2/SDL.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/view_renderer.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace tavi::host_detail {

namespace {

constexpr double kFrame = 1.0 / 60;
// The longest sleep without input or work: only a safety net for events that reach the window
// system's library some other way than its connection.
constexpr double kIdleWake = 10.0;
// For this long after an input the loop looks for events every frame: an input method answers a
// key over its own channel, not the window system's connection.
constexpr double kInputGrace = 0.5;
// The allocator's default threshold for blocks of their own, kept from sliding up.
constexpr int kOwnBlockThreshold = 128 * 1024;
class SdlDisplay final : public Display {
 public:
  SdlDisplay(SDL_Window* window, int scale) : window_(window), scale_(scale) {}
  ~SdlDisplay() override {
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  void run(const std::shared_ptr<UIWindow>& window) override {
    SDL_StartTextInput();
    // Copy and paste go through the window system's clipboard, shared with the person's other programs.
    const TextClipboard ownClipboard = installTextClipboard({
        []() -> std::optional<std::string> {
          if (!SDL_HasClipboardText()) return std::nullopt;
          char* text = SDL_GetClipboardText();
          if (!text) return std::nullopt;
          std::string copied(text);
          SDL_free(text);
          return copied;
        },
        [](const std::string& text) { (void)SDL_SetClipboardText(text.c_str()); }});
    RunLoop& loop = RunLoop::main();
    // The loop wakes for input on the connection; SDL reads the events themselves below. Its calls
    // are not work that asks for a redraw.
    uint64_t connectionCalls = 0;
    RunLoop::SourceId connection = 0;
    const int fd = displayConnectionFd(window_);
    if (fd >= 0) connection = loop.addSource(fd, kIOReadable, [&connectionCalls](IOEvents) { ++connectionCalls; });
    bool dirty = true;
    double lastDraw = -1;
    double lastInput = -1;
    for (;;) {
      SDL_Event event;
      bool quit = false;
      while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) quit = true;
        if (event.type == SDL_KEYDOWN || event.type == SDL_TEXTINPUT || event.type == SDL_TEXTEDITING) {
          lastInput = Clock::current().monotonic();
        }
        dirty |= handle(event, window);
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) shown_ = 0;
      }
      if (quit || quitRequested()) break;
      const bool animating = UIView::anyAnimationRunning();
      const double now = Clock::current().monotonic();
      if ((dirty || animating) && now - lastDraw >= kFrame) {
        draw(window);
        dirty = false;
        lastDraw = now;
        // Drawing may read events off the connection while it waits for the server's replies.
        continue;
      }
      const bool listening = fd >= 0 && now - lastInput >= kInputGrace;
      const double wait = dirty || animating ? std::max(0.0, lastDraw + kFrame - now) : listening ? kIdleWake : kFrame;
      const uint64_t workBefore = loop.workDoneCount() - connectionCalls;
      loop.runOnce(wait);
      if (loop.workDoneCount() - connectionCalls != workBefore) dirty = true;
    }
    if (connection != 0) loop.removeSource(connection);
    installTextClipboard(ownClipboard);
  }

 private:
  CGPoint toPoints(int x, int y) const { return CGPointMake(CGFloat(x) / scale_, CGFloat(y) / scale_); }

  bool handle(const SDL_Event& event, const std::shared_ptr<UIWindow>& window) {
    if (!window) return false;
    switch (event.type) {
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button != SDL_BUTTON_LEFT) return false;
        finger_ = std::make_unique<Finger>(window, toPoints(event.button.x, event.button.y));
        return true;
      case SDL_MOUSEMOTION:
        if (!finger_) return false;
        finger_->moveTo(toPoints(event.motion.x, event.motion.y));
        return true;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT || !finger_) return false;
        finger_->moveTo(toPoints(event.button.x, event.button.y));
        finger_->lift();
        finger_.reset();
        return true;
      case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        (void)hostScrollWheel(window, toPoints(x, y), -event.wheel.y);  // nothing under the pointer scrolls
        return true;
      }
      case SDL_TEXTINPUT:
        type(event.text.text);
        return true;
      case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) {
          (void)hostPressEscape(window);  // a screen that offers no way out stays, as on the phone
          return true;
        }
        if ((event.key.keysym.mod & KMOD_CTRL) != 0 && event.key.keysym.sym >= SDLK_a && event.key.keysym.sym <= SDLK_z) {
          // Ctrl with a letter is a command, never typed text; what it did shows as the window redraws.
          (void)hostPressCommand(static_cast<char>(event.key.keysym.sym));
          return true;
        }
        return key(event.key.keysym.sym, (event.key.keysym.mod & KMOD_SHIFT) != 0);
      case SDL_WINDOWEVENT:
        return event.window.event == SDL_WINDOWEVENT_EXPOSED;
      default:
        return false;
    }
  }

  static void type(const char* text) { (void)hostTypeText(text); }  // no text input: the text goes nowhere

  // Every editing key reaches every text input, a text view's as well as a field's. What the key
  // did (a form sent on Return, say) may show without changing the text, so the window redraws.
  static bool key(SDL_Keycode code, bool shift) {
    UIEditingKey key;
    switch (code) {
      case SDLK_BACKSPACE: key = UIEditingKey::Backspace; break;
      case SDLK_DELETE: key = UIEditingKey::Delete; break;
      case SDLK_LEFT: key = UIEditingKey::Left; break;
      case SDLK_RIGHT: key = UIEditingKey::Right; break;
      case SDLK_UP: key = UIEditingKey::Up; break;
      case SDLK_DOWN: key = UIEditingKey::Down; break;
      case SDLK_HOME: key = UIEditingKey::Home; break;
      case SDLK_END: key = UIEditingKey::End; break;
      case SDLK_RETURN:
      case SDLK_KP_ENTER: key = UIEditingKey::Return; break;
      case SDLK_TAB: key = UIEditingKey::Tab; break;
      default: return false;
    }
    (void)hostPressKey(key, shift);  // a refused key is the input's own answer
    return true;
  }

  void draw(const std::shared_ptr<UIWindow>& window) {
    if (!window) return;
    // The digest costs a walk of the tree without painting; painting and showing cost many times more.
    // It leaves the caret's blink out: when only that changed, only the caret's strip is painted.
    const uint64_t picture = UIViewRenderer::fingerprintOfView(*window);
    const bool caretShown = TextCaret::blinkShown();
    if (picture == shown_) {
      if (caretShown == caretShown_) return;
      if (const auto caret = TextCaret::frameInView(*window)) {
        CGPoint origin;
        CGImage strip = UIViewRenderer::imageOfViewArea(*window, *caret, scale_, &origin);
        if (!strip.isNull() && !show(strip, static_cast<int>(origin.x), static_cast<int>(origin.y))) return;
      }
      caretShown_ = caretShown;
      return;
    }
    CGImage image = UIViewRenderer::imageOfView(*window, scale_);
    if (image.isNull() || !show(image, 0, 0)) return;
    shown_ = picture;
    caretShown_ = caretShown;
  }

  // Puts the pixels of `image` on the window with their top-left corner at (x, y); false when the
  // window's surface is not there.
  bool show(CGImage& image, int x, int y) {
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return false;
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(image.data(), image.pixelWidth(), image.pixelHeight(), 32,
                                           image.pixelWidth() * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!source) return false;
    // The screen's pixels as they are, copied, not blended.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_Rect place{x, y, image.pixelWidth(), image.pixelHeight()};
    SDL_BlitSurface(source, nullptr, target, &place);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurfaceRects(window_, &place, 1);
    return true;
  }

  SDL_Window* window_;
  int scale_;
  // The digest of the picture on the window; 0 when the window must be painted whatever it shows.
  uint64_t shown_ = 0;
  // Whether the caret's blink was in its shown half when the window was last painted.
  bool caretShown_ = false;
  std::unique_ptr<Finger> finger_;
};

}  // namespace

std::unique_ptr<Display> openDisplay() {
  // Without a desktop session SDL could still reach for the console's graphics: a server or CI
  // machine runs headless instead.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return nullptr;
#ifdef __GLIBC__
  // A window makes pictures of hundreds of kilobytes to megabytes (each frame, shadows, decoded
  // photos) and drops them again. The allocator's own rule would raise its threshold for blocks of
  // their own to the largest one freed, after which such pictures come from the heap and their pages
  // stay with the process once dropped; at a fixed threshold they go back to the system.
  mallopt(M_MMAP_THRESHOLD, kOwnBlockThreshold);
  // Each thread that allocates (the network, quote and chat threads, the worker pool) would otherwise
  // get a heap of its own, each keeping freed pages apart; two heaps shared among them kept the
  // window's peak about a megabyte lower over a tour of every area, at no cost a person notices.
  mallopt(M_ARENA_MAX, 2);
#endif
  // The window's surface would otherwise be a texture of a GL renderer that SDL makes behind it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Ctrl-C and SIGTERM are the host's (QuitOnSignals): SDL's handlers would only queue a quit event
  // the loop, asleep until input, sees seconds later.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    logMessage(LogLevel::Info, "host", std::string("no display: ") + SDL_GetError());
    return nullptr;
  }
  const CGRect screen = UIScreen::mainScreen().bounds();
  SDL_Rect usable{0, 0, 0, 0};
  int scale = 1;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    while ((scale + 1) * screen.size.width <= usable.w && (scale + 1) * screen.size.height <= usable.h) ++scale;
  }
  SDL_Window* window = SDL_CreateWindow("塔维炒股", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        int(screen.size.width) * scale, int(screen.size.height) * scale, 0);
  if (!window) {
    logMessage(LogLevel::Info, "host", std::string("no window: ") + SDL_GetError());
    SDL_Quit();
    return nullptr;
  }
  return std::make_unique<SdlDisplay>(window, scale);
}

}  // namespace tavi::host_detail
