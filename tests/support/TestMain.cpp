// The main of every test binary: isolates HOME and the platform folders in a temporary folder,
// gives the binary a session bus of its own, creates the Qt application object, and runs
// GoogleTest. Set KAVO_KEEP_TEST_HOME to keep the
// temporary folder for inspection.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "harness/TestEnvironment.h"

namespace kavo::test {
// Defined by WidgetsApplication.cpp when a test links the widget main.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) __attribute__((weak));
}  // namespace kavo::test

int main(int argc, char** argv) {
    kavo::test::detail::IsolateEnvironment();
    if (!kavo::test::detail::StartPrivateBus()) {
        std::fprintf(stderr,
                     "warning: no private session bus (dbus-daemon); using the inherited one\n");
    }
    std::unique_ptr<QCoreApplication> app = kavo::test::MakeApplication
                                                ? kavo::test::MakeApplication(argc, argv)
                                                : std::make_unique<QCoreApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    app.reset();
    kavo::test::detail::StopPrivateBus();
    kavo::test::detail::RemoveTestHome();
    return result;
}
