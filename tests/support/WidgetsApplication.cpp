/*
 * Defines MakeApplication, so main creates a QApplication instead of a QCoreApplication.
 */
#include <QApplication>
#include <memory>

namespace kavo::test {

std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) {
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace kavo::test
