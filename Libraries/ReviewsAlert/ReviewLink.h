#pragma once

#include <string>
#include <string_view>

namespace tavimo {

// The store's user-review page of the application, on `storeHost`, for the application's
// store identifier `storeId`; the launch hands it to the review prompt.
std::string reviewLink(std::string_view storeHost, std::string_view storeId);

// The review link of this build: the store host and identifier set when it was configured
// (TAVIMO_STORE_HOST, TAVIMO_STORE_ID).
std::string reviewLinkFromBuildSettings();

}  // namespace tavimo
