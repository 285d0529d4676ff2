/*
 * Pins the review page address character by character, query order included, and ties the
 * build-settings link to the same builder given the build's host and id.
 */
#include <gtest/gtest.h>

#include "BuildSettings.h"
#include "Libraries/ReviewsAlert/ReviewLink.h"

namespace tavimo {
namespace {

TEST(ReviewLinkTest, TheStoresUserReviewPageForTheApplication) {
  EXPECT_EQ(reviewLink("store.example", "123456789"),
            "http://store.example/WebObjects/MZStore.woa/wa/viewContentsUserReviews"
            "?id=123456789&pageNumber=0&sortOrdering=1&type=Purple+Software");
  EXPECT_EQ(reviewLinkFromBuildSettings(), reviewLink(build::kStoreHost, build::kStoreId));
}

}  // namespace
}  // namespace tavimo
