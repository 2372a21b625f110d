#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <cstdlib>

namespace {

// A command line of five bytes or fewer is no address: the program ends at once, showing
// nothing.
TEST(ZunderProgram, EndsAtOnceWithoutAnAddress) {
    const char* programDir = std::getenv("KAVO_PROGRAM_DIR");
    ASSERT_NE(programDir, nullptr);
    const QString program = QString::fromLocal8Bit(programDir) + QStringLiteral("/Zunder");
    const QStringList cases[] = {
        {}, {QStringLiteral("http:")}, {QStringLiteral("ab"), QStringLiteral("cd")}};
    for (const QStringList& arguments : cases) {
        QProcess process;
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForFinished(10000)) << arguments.join(u' ').toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
}

}  // namespace
