// The photo picker over a folder of twenty photos as a phone's camera takes them (4032 x 3024 JPEGs),
// in a 375 x 667-point window at scale 2 with the windowed client's allocator setting:
// - the grid's first full showing: from presenting the picker to the first frame (the window's
//   digest, then its painting) in which every cell in sight shows its photo. Wall time: the photos
//   may be decoded on other threads. Counters: the memory the open grid adds, as the process's
//   resident memory ("rss_MB") and the allocator's bytes in use ("heap_MB");
// - the window's digest of the open grid, unchanged: what each frame costs before the window knows
//   whether to paint;
// - 扫一扫 reading a code in such a photo picked from the album;
// - a frame of 扫一扫's camera while such a photo is in front of it (the code outside the window, so
//   the scanner stays): what each frame of the scanning screen costs.
// The photos are a smooth gradient (the argument 0: a small file of 0.2 MB, mostly the decoder's
// fixed cost) or the same with a grain like a photo's (1: a file of about 5 MB, as a phone writes),
// or that grainy photo taken upright (2: the same pixels on their side, with the orientation 6 the
// camera records, to be turned as they are decoded).
// The goal: the grid's first full showing under 2 s, and the open grid adding under 30 MB.
#include <benchmark/benchmark.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "friends/qr_code_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/camera_photo_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/image_picker.h"
#include "platform/services/capture_session.h"
#include "platform/services/image_picker_testing.h"
#include "platform/services/photo_library.h"
#include "platform/services/qr_code.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

constexpr int kPhotos = 20;

// A phone's photo: red at the top to blue at the bottom, with a grain when `grain`, and a code
// drawn in when `code` is not empty.
std::string photo(bool grain, const std::string& code = "") {
  CGImage image = CGImage::gradientImage(UIColor(0.8, 0.2, 0.2, 1), UIColor(0.2, 0.2, 0.8, 1),
                                         image_picker_testing::kPhonePhotoSize, true);
  if (grain) {
    std::mt19937 random(7);
    for (int i = 0; i < image.pixelWidth() * image.pixelHeight(); ++i) {
      const int n = static_cast<int>(random() % 48) - 24;
      uint32_t& p = image.data()[i];
      auto channel = [&](int shift) {
        return static_cast<uint32_t>(std::clamp(static_cast<int>((p >> shift) & 0xff) + n, 0, 255)) << shift;
      };
      p = 0xff000000u | channel(16) | channel(8) | channel(0);
    }
  }
  if (!code.empty()) {
    CGBitmapContext context(&image);
    context.drawImage(tavi::qrCodeImage(code, 20), CGRectMake(1800, 1300, 580, 580));
  }
  return image.jpegData(0.92).value_or("");
}

// A folder of the photos for each kind, written once and removed at exit.
enum Kind { kSmooth = 0, kGrain = 1, kGrainPortrait = 2 };

const std::string& folder(int kind) {
  static struct Folders {
    ~Folders() {
      for (const std::string& path : paths) {
        if (!path.empty()) (void)tavi::removeItem(path);  // a temporary folder; what is left does no harm
      }
    }
    std::string paths[3];
  } folders;
  std::string& made = folders.paths[kind];
  if (made.empty()) {
    made = tavi::joinPath(tavi::temporaryDirectory(), "picker-bench-" + std::to_string(::getpid()) + "-" + std::to_string(kind));
    (void)tavi::makeDirectories(made);  // checked by the writes below
    const std::string plain = photo(kind != kSmooth);
    const std::string bytes = kind == kGrainPortrait ? camera_photo_testing::withOrientation(plain, 6) : plain;
    for (int i = 1; i <= kPhotos; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%02d.jpg", i);
      if (!tavi::writeFileAtomically(tavi::joinPath(made, name), bytes)) made.clear();
    }
  }
  return made;
}

double residentMB() {
  long pages = 0, resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double heapMB() {
#ifdef __GLIBC__
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
#else
  return 0;
#endif
}

// A window as the client's, and a screen in it to present the picker over; one for the process.
struct PickerWindow {
  static PickerWindow& shared() {
    static auto* made = new PickerWindow;
    return *made;
  }

  PickerWindow() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // as the windowed host sets it
#endif
    CGGraphicsInstallBackend();
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
    UIScreen::mainScreen().setScale(2);
    window = tavi::makeUI<UIWindow>();
    window->makeKeyAndVisible();
    opener = tavi::makeUI<UIViewController>();
    window->setRootViewController(opener);
    frame();
  }
  void frame() {
    benchmark::DoNotOptimize(UIViewRenderer::fingerprintOfView(*window));
    benchmark::DoNotOptimize(UIViewRenderer::imageOfView(*window, 2).isNull());
  }
  bool everyPhotoInSightShows() {
    auto shown = image_picker_testing::pickerGrid(window);
    if (!shown) return false;
    const auto cells = shown->visibleCells();
    if (cells.size() < static_cast<size_t>(kPhotos)) return false;
    for (const auto& cell : cells) {
      auto picture = tavi::findView<UIImageView>(cell);
      if (!picture || !picture->image()) return false;
    }
    return true;
  }
  void open() {
    auto picker = tavi::makeUI<UIImagePickerController>();
    opener->presentViewController(picker, false);
    window->layoutIfNeeded();
  }
  // Closes the picker and lets go of everything it held, as a few frames of the screen under it do.
  void close() {
    opener->dismissViewControllerAnimated(false);
    tavi::drainGlobal();
    tavi::RunLoop::main().runPending();
    for (int i = 0; i < 3; ++i) frame();
  }

  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIViewController> opener;
};

void BM_PickerGridFirstFullShowing(benchmark::State& state) {
  PickerWindow& screen = PickerWindow::shared();
  PickerSettings::setFolder(folder(static_cast<int>(state.range(0))));
  double rss = 0, heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double rssBefore = residentMB(), heapBefore = heapMB();
    state.ResumeTiming();
    screen.open();
    if (!tavi::RunLoop::main().runUntil([&] { return screen.everyPhotoInSightShows(); }, 60.0)) {
      state.SkipWithError("the photos did not show");
      return;
    }
    screen.frame();
    state.PauseTiming();
    rss += residentMB() - rssBefore;
    heap += heapMB() - heapBefore;
    screen.close();
    state.ResumeTiming();
  }
  state.counters["rss_MB"] = benchmark::Counter(rss, benchmark::Counter::kAvgIterations);
  state.counters["heap_MB"] = benchmark::Counter(heap, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PickerGridFirstFullShowing)->Arg(kSmooth)->Arg(kGrain)->Arg(kGrainPortrait)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PickerGridDigest(benchmark::State& state) {
  PickerWindow& screen = PickerWindow::shared();
  PickerSettings::setFolder(folder(static_cast<int>(state.range(0))));
  screen.open();
  if (!tavi::RunLoop::main().runUntil([&] { return screen.everyPhotoInSightShows(); }, 60.0)) {
    state.SkipWithError("the photos did not show");
    return;
  }
  screen.frame();
  for (auto _ : state) benchmark::DoNotOptimize(UIViewRenderer::fingerprintOfView(*screen.window));
  screen.close();
}
BENCHMARK(BM_PickerGridDigest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadCodeInPhonePhoto(benchmark::State& state) {
  static const std::string photos[2] = {photo(false, "TaVi:10090"), photo(true, "TaVi:10090")};
  const std::string& bytes = photos[state.range(0) == 1 ? 1 : 0];
  for (auto _ : state) {
    auto picked = UIImage::imageWithData(bytes);
    auto text = QRCodeViewController::stringFromImage(*picked);
    if (!text) {
      state.SkipWithError("the code was not read");
      return;
    }
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ReadCodeInPhonePhoto)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ScannerFrameOverPhonePhoto(benchmark::State& state) {
  PickerWindow& screen = PickerWindow::shared();
  CameraSettings::set(AVAuthorizationStatus::Authorized, true);
  PhotoLibrarySettings::set(PHAuthorizationStatus::Authorized);
  auto picture = CGImage::imageWithData(photo(true, "TaVi:10090"));
  if (!picture) {
    state.SkipWithError("the photo did not decode");
    return;
  }
  CameraScene::show(*picture);
  auto scanner = tavi::makeUI<QRCodeViewController>();
  scanner->scanQRAtDelegateController(nullptr, {});
  screen.opener->presentViewController(tavi::makeUI<UINavigationController>(scanner), false);
  if (!tavi::RunLoop::main().runUntil([&] { return scanner->session && scanner->session->isRunning(); }, 10.0)) {
    state.SkipWithError("the camera did not start");
    return;
  }
  screen.frame();
  for (auto _ : state) screen.frame();
  screen.close();
  CameraScene::resetForTesting();
  CameraSettings::resetForTesting();
  PhotoLibrarySettings::resetForTesting();
}
BENCHMARK(BM_ScannerFrameOverPhonePhoto)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
