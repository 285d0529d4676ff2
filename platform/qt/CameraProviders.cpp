#include "CameraProviders.h"

#include <QFileInfo>

#include "platform/camera/DemoCamera.h"
#include "platform/core/Log.h"
#include "platform/qt/FileCamera.h"
#include "platform/qt/WebcamCamera.h"

namespace tavimo {

bool registerCameraProviders(const CameraProviderOptions& options) {
  bool ok = true;
  bool haveFile = false;
  if (options.sourceFile) {
    const QFileInfo info(QString::fromStdString(options.sourceFile->string()));
    if (!info.isFile() || !info.isReadable()) {
      Log("Cannot use \"%s\" as a camera: %s", options.sourceFile->c_str(),
          info.exists() ? "the file cannot be read" : "there is no such file");
      ok = false;
    } else {
      registerCameraProvider(std::make_shared<FileCameraProvider>(std::make_shared<FileCamera>(*options.sourceFile)));
      haveFile = true;
    }
  }
  auto webcams = std::make_shared<WebcamProvider>();
  const bool haveWebcam = !webcams->cameras().empty();
  registerCameraProvider(webcams);
  // The demo cameras stand in for a missing camera; a source file is a camera of its own,
  // and the front demo camera would otherwise be chosen over it.
  if (options.demo || (!haveWebcam && !haveFile)) registerCameraProvider(std::make_shared<DemoCameraProvider>());
  return ok;
}

}  // namespace tavimo
