#pragma once

#include <filesystem>
#include <optional>

namespace tavimo {

// What the command line asks of the cameras.
struct CameraProviderOptions {
  std::optional<std::filesystem::path> sourceFile;  // --source FILE
  bool demo = false;                                // --demo
};

// Registers the cameras at launch, in this order: the file camera when a source file is
// given, the webcams Qt finds, and the two demo cameras when --demo is given or when there
// is neither a webcam nor a source file. A source file that cannot be read is reported in
// one line and left out, and the result is false. Call once, from the Qt thread, after the
// application object exists.
bool registerCameraProviders(const CameraProviderOptions& options);

}  // namespace tavimo
