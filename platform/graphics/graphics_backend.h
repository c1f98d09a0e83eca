// Connects the view toolkit to real drawing: Pango text measures, PNG and JPEG decoding of UIImage
// pixels, and offscreen image contexts on Cairo. Call once on the main thread before views measure
// text or draw (the application's start, a test's set-up); calling again does nothing more.
#pragma once

void CGGraphicsInstallBackend();
