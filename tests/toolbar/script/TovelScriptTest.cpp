// A script picked from the toolbar of a real browser window: Tovel.so lists the Script folder
// beside itself in the combo box (Ctrl held), runs the picked script on its own thread against
// the window's browser, and the script reaches the page's document and the real update checker
// (its temporary file name) and writes the toolbar's settings file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include "harness/TestEnvironment.h"
#include "harness/oskel/OskelProcess.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/Window.h"
#include "platform/com/Activation.h"
#include "platform/profile/Profile.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/toolbar/band/OskelBesideTovel.h"

namespace kavo {
namespace {

using test::WaitUntil;

void* g_library = nullptr;

class TovelScriptTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::filesystem::path tovel = test::InstallTovelBesideOskel();
        ASSERT_FALSE(tovel.empty());
        test::WriteFile(tovel.parent_path() / "Script" / "Report.ksp",
                        "JScript\r\n"
                        "var fno = OpenTmpFile('txt');\r\n"
                        "WriteTmpFile(fno, 'from the script');\r\n"
                        "WriteIniStr('Report', 'Tmp', GetTmpFileName(fno));\r\n"
                        "CloseTmpFile(fno);\r\n"
                        "var items = Checker.Items;\r\n"
                        "WriteIniStr('Report', 'Items', typeof items.Count + ' ' +\r\n"
                        "            typeof items.Item + ' ' + typeof Checker.IsChecking);\r\n"
                        "writeinistr('Report', 'Title', browser.Document.title);\r\n");
        std::string error;
        g_library = test::LoadAndRegisterTovel(tovel, error);
        ASSERT_NE(g_library, nullptr) << error;
    }
    static void TearDownTestSuite() { test::UninstallTovelBesideOskel(); }
};

TEST_F(TovelScriptTest, AScriptPickedFromTheComboBoxDrivesTheWindowsBrowser) {
    test::BrowserFixture f;
    browser::InstallBrowserObjects(f.Process());
    f.Page("/a", "<html><head><title>Scripted page</title></head><body>a</body></html>");
    QPointer<browser::BrowserWindow> w = f.OpenAndWait(f.Url("/a"));
    ASSERT_NE(w, nullptr);
    QComboBox* combo = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        combo = qobject_cast<QComboBox*>(browser::FindDescendant(w, QStringLiteral("KAVOCOMBO")));
        return combo != nullptr && combo->isVisible();
    }));

    // Ctrl held while the list drops down: the scripts of the Script folder.
    QTest::keyPress(w->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    combo->showPopup();
    QTest::keyRelease(w->windowHandle(), Qt::Key_Control, Qt::NoModifier);
    const int index = combo->findText(QStringLiteral("Report"));
    ASSERT_GE(index, 0) << combo->count();
    combo->view()->setCurrentIndex(combo->model()->index(index, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);

    const std::filesystem::path settings = test::TovelProgram().SettingsFile();
    ASSERT_TRUE(WaitUntil(
        [&] { return profile::GetString(settings, "Report", "Title", "") == "Scripted page"; }));
    // The checker of another process: its properties are values, its methods functions.
    EXPECT_EQ(profile::GetString(settings, "Report", "Items", ""), "number function number");
    const std::string tmp = profile::GetString(settings, "Report", "Tmp", "");
    EXPECT_EQ(std::filesystem::path(tmp).parent_path(), test::TovelProgram().TmpFolder());
    EXPECT_EQ(test::ReadFile(tmp), "from the script");

    w->close();
    ASSERT_TRUE(WaitUntil([&] { return w == nullptr; }));
}

}  // namespace
}  // namespace kavo
