#pragma once

#include <QApplication>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tavimo::testing {

// The application object Qt Multimedia and the widgets need; made on first use, on the
// test's thread. It is never destroyed: Qt's own process-wide objects (the registry of input
// devices that synthetic key and mouse events create) go first at exit, and the
// application's destructor would then touch them.
inline QGuiApplication& qtApp() {
  static int argc = 1;
  static char name[] = "tavimo-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

using Rgb = std::array<int, 3>;

inline bool near(const uint8_t* bgr, Rgb expected, int tolerance) {
  return std::abs(bgr[2] - expected[0]) <= tolerance && std::abs(bgr[1] - expected[1]) <= tolerance &&
         std::abs(bgr[0] - expected[2]) <= tolerance;
}

// A 3:4 picture in four colours (red, green / blue, white, left to right, top to bottom)
// with a black band around it, which the centre crop must cut away: the test picture of a
// webcam or a file.
struct QuadrantPicture {
  int width;
  int height;
  // The 3:4 region the crop keeps, centred.
  int cropW() const { return width * 4 > height * 3 ? height * 3 / 4 : width; }
  int cropH() const { return width * 4 > height * 3 ? height : width * 4 / 3; }
  Rgb at(int x, int y) const {
    const int left = (width - cropW()) / 2;
    const int top = (height - cropH()) / 2;
    // A margin of a few pixels stays black so a crop that keeps too much shows.
    if (x < left || x >= left + cropW() || y < top || y >= top + cropH()) return {0, 0, 0};
    const bool right = x - left >= cropW() / 2;
    const bool bottom = y - top >= cropH() / 2;
    if (!bottom) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
    return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
  }
};

// Where to look in the upright 360 x 480 picture, and what must be there.
struct Probe {
  int i;
  int j;
  Rgb rgb;
};

inline std::vector<Probe> quadrantProbes() {
  return {
      {90, 120, {255, 0, 0}}, {270, 120, {0, 255, 0}},
      {90, 360, {0, 0, 255}}, {270, 360, {255, 255, 255}},  // the centres of the four quadrants
      {3, 120, {255, 0, 0}},  {356, 120, {0, 255, 0}},      // the edges: nothing of the black band
      {170, 3, {255, 0, 0}},  {170, 476, {0, 0, 255}},
  };
}

}  // namespace tavimo::testing
