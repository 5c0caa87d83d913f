/*
 * Checks that LoginThrottle counts failures per login name in any case, that succeeded() clears
 * that count, and that very long names are cut, so names that differ only past the cut share one
 * count.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/LoginThrottle.hpp"

using corvane::framework::LoginThrottle;

TEST(LoginThrottle, CountsPerNameWhateverTheCaseAndCutsNamesNoLoginHas) {
    LoginThrottle throttle;
    const std::string huge(100000, 'A');
    for (int i = 0; i < LoginThrottle::kFailuresPerLogin; ++i)
        throttle.failed("10.0.0." + std::to_string(i), huge + std::to_string(i));
    EXPECT_FALSE(throttle.allows("10.0.1.1", huge + "other"));  // one count for every name past the cut
    EXPECT_TRUE(throttle.allows("10.0.1.1", "maria"));

    for (int i = 0; i < LoginThrottle::kFailuresPerLogin; ++i)
        throttle.failed("10.0.2." + std::to_string(i), "maria");
    EXPECT_FALSE(throttle.allows("10.0.3.1", "MARIA"));
    throttle.succeeded("Maria");
    EXPECT_TRUE(throttle.allows("10.0.3.1", "maria"));
}
