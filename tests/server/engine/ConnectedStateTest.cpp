#include "server/engine/ConnectedState.h"

#include <gtest/gtest.h>

#include "platform/inet/Connected.h"

namespace kavo::engine {
namespace {

// The platform is asked again only after a change was reported (when the kernel's reports can
// be followed at all); an answer a test decided comes first and costs no walk.
TEST(ConnectedState, AsksThePlatformAgainOnlyAfterAChange) {
    int walks = 0;
    bool up = true;
    ConnectedState state([&] {
        ++walks;
        return up;
    });
    EXPECT_TRUE(state.Ask());
    up = false;
    EXPECT_EQ(state.Ask(), state.Following());  // the answer held until a change
    EXPECT_EQ(walks, state.Following() ? 1 : 2);

    state.OnChange();
    EXPECT_FALSE(state.Ask());
    EXPECT_EQ(walks, state.Following() ? 2 : 3);

    inet::SetConnectedOverride(true);
    EXPECT_TRUE(state.Ask());
    EXPECT_EQ(walks, state.Following() ? 2 : 3);
    inet::SetConnectedOverride(std::nullopt);
    EXPECT_FALSE(state.Ask());
}

// With no test given, the real platform answers as IsConnected does.
TEST(ConnectedState, TheDefaultIsThePlatformsTest) {
    ConnectedState state;
    EXPECT_EQ(state.Ask(), inet::IsConnected());
}

}  // namespace
}  // namespace kavo::engine
