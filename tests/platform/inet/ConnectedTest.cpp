#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/inet/Connected.h"

namespace kavo::inet {
namespace {

class ConnectedTest : public testing::Test {
  protected:
    void TearDown() override {
        SetConnectedOverride(std::nullopt);
        unsetenv("KAVO_CONNECTED");
    }
};

TEST_F(ConnectedTest, EnvironmentDecides) {
    setenv("KAVO_CONNECTED", "0", 1);
    EXPECT_FALSE(IsConnected());
    setenv("KAVO_CONNECTED", "1", 1);
    EXPECT_TRUE(IsConnected());
}

TEST_F(ConnectedTest, SetterWinsOverEnvironment) {
    setenv("KAVO_CONNECTED", "1", 1);
    SetConnectedOverride(false);
    EXPECT_FALSE(IsConnected());
    SetConnectedOverride(true);
    setenv("KAVO_CONNECTED", "0", 1);
    EXPECT_TRUE(IsConnected());
    SetConnectedOverride(std::nullopt);
    EXPECT_FALSE(IsConnected());
}

TEST_F(ConnectedTest, RealAnswerIsStable) {
    // Whatever this machine's network is, asking twice gives the same answer; an unknown
    // environment value falls through to it.
    bool real = IsConnected();
    setenv("KAVO_CONNECTED", "maybe", 1);
    EXPECT_EQ(IsConnected(), real);
}

}  // namespace
}  // namespace kavo::inet
