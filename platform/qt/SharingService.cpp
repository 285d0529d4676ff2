/*
 * Holds the virtual destructor through which services are deleted.
 */
#include "SharingService.h"

namespace tavimo {

SharingService::~SharingService() = default;

}  // namespace tavimo
