#pragma once
// Pictures of windows for the README and docs/screenshots, taken by scripts/screenshots: it runs tests on
// an Xvfb display with DV_SCREENSHOT_DIR set, and a test calls Screenshot once its window shows what is
// wanted. Without DV_SCREENSHOT_DIR (every ordinary run) nothing happens.
class QString;
class QWidget;

// Moves the window to the screen's corner, raises it above the others (there is no window manager),
// lets it paint, and saves the screen's part under it as DV_SCREENSHOT_DIR/name (ImageMagick import).
void Screenshot(QWidget* window, const QString& name);
