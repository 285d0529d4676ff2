#pragma once

#include <optional>
#include <string>

namespace tavimo {

// The identifier of the camera to use: the one stored under "cameraID" or, with none
// stored, the last front camera in the device list, else the first camera. None when that
// camera is not present, which includes a stored camera that has gone away. Reads the
// preferences and the camera list anew at every call and stores nothing.
std::optional<std::string> selectedCameraID();

}  // namespace tavimo
