// The window of the windowed host, on SDL2: the screen at the largest whole scale that fits the
// display, redrawn only after the main loop did work, an input arrived or an animation runs.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/view_renderer.h"
#include "platform/host/host_internal.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace tavi::host_detail {

namespace {

constexpr double kFrame = 1.0 / 60;
// Points scrolled per wheel notch.
constexpr CGFloat kWheelStep = 40;

std::shared_ptr<UIScrollView> scrollViewAt(const std::shared_ptr<UIWindow>& window, CGPoint point) {
  for (auto view = window->hitTest(point, nullptr); view; view = view->superview()) {
    if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(view)) return scroll;
  }
  return nullptr;
}

// The wheel moves the content the way a drag would, within its bounds, so the delegate hears
// every step (scrollViewDidScroll through setContentOffset).
void scroll(const std::shared_ptr<UIScrollView>& view, CGFloat dy) {
  const CGPoint offset = view->contentOffset();
  const UIEdgeInsets inset = view->contentInset();
  const CGFloat maxY = std::max(-inset.top, view->contentSize().height + inset.bottom - view->bounds().size.height);
  const CGFloat y = std::clamp(offset.y + dy, -inset.top, maxY);
  if (y != offset.y) view->setContentOffset(CGPointMake(offset.x, y), false);
}

class SdlDisplay final : public Display {
 public:
  SdlDisplay(SDL_Window* window, SDL_Renderer* renderer, int scale)
      : window_(window), renderer_(renderer), scale_(scale) {}
  ~SdlDisplay() override {
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  void run(const std::shared_ptr<UIWindow>& window) override {
    SDL_StartTextInput();
    bool dirty = true;
    uint64_t lastWork = RunLoop::main().workDoneCount();
    for (;;) {
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) return;
        dirty |= handle(event, window);
      }
      RunLoop::main().runFor(kFrame);
      const uint64_t work = RunLoop::main().workDoneCount();
      if (dirty || work != lastWork || UIView::anyAnimationRunning()) {
        draw(window);
        dirty = false;
        lastWork = work;
      }
    }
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
        if (auto view = scrollViewAt(window, toPoints(x, y))) scroll(view, -event.wheel.y * kWheelStep);
        return true;
      }
      case SDL_TEXTINPUT:
        type(event.text.text);
        return true;
      case SDL_KEYDOWN:
        return key(event.key.keysym.sym);
      case SDL_WINDOWEVENT:
        return event.window.event == SDL_WINDOWEVENT_EXPOSED;
      default:
        return false;
    }
  }

  // A refused key (a field at its length limit, say) is the field's own answer: the key does nothing.
  static void type(const char* text) {
    auto responder = UIResponder::currentFirstResponder();
    if (auto field = std::dynamic_pointer_cast<UITextField>(responder)) {
      (void)tavi::typeText(field, text);
    } else if (auto view = std::dynamic_pointer_cast<UITextView>(responder)) {
      (void)tavi::typeText(view, text);
    }
  }

  static bool key(SDL_Keycode code) {
    auto field = std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder());
    if (!field) return false;
    if (code == SDLK_BACKSPACE) return (void)tavi::deleteBackward(field), true;  // refused: as for typing
    if (code == SDLK_RETURN || code == SDLK_KP_ENTER) return tavi::pressReturn(field), true;
    return false;
  }

  void draw(const std::shared_ptr<UIWindow>& window) {
    if (!window) return;
    CGImage image = UIViewRenderer::imageOfView(*window, scale_);
    if (image.isNull()) return;
    if (!texture_) {
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   image.pixelWidth(), image.pixelHeight());
      if (!texture_) return;
    }
    SDL_UpdateTexture(texture_, nullptr, image.data(), image.pixelWidth() * 4);
    SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  int scale_;
  std::unique_ptr<Finger> finger_;
};

}  // namespace

std::unique_ptr<Display> openDisplay() {
  // Without a desktop session SDL could still reach for the console's graphics: a server or CI
  // machine runs headless instead.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return nullptr;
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
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) {
    SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  return std::make_unique<SdlDisplay>(window, renderer, scale);
}

}  // namespace tavi::host_detail
