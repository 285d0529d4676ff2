/*
 * Holds the one process-wide Device, built on first use.
 */
#include "Device.h"

namespace tavimo {

Device& Device::currentDevice() {
  static Device device;
  return device;
}

}  // namespace tavimo
