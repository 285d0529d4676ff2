/*
 * Joins store host and identifier, both exactly as given, into the fixed address of the review
 * page, opened at page 0 with sort order 1.
 */
#include "ReviewLink.h"

#include "BuildSettings.h"

namespace tavimo {

std::string reviewLink(std::string_view storeHost, std::string_view storeId) {
  std::string link = "http://";
  link += storeHost;
  link += "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=";
  link += storeId;
  link += "&pageNumber=0&sortOrdering=1&type=Purple+Software";
  return link;
}

std::string reviewLinkFromBuildSettings() { return reviewLink(build::kStoreHost, build::kStoreId); }

}  // namespace tavimo
