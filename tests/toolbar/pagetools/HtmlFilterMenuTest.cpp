// The filter submenu: the placeholder stays without filters, the first filter takes it over and
// the others follow it, checked as they are on.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <memory>

#include "harness/TestEnvironment.h"
#include "platform/regexp/RegExp.h"
#include "toolbar/pagetools/HtmlFilterMenu.h"

namespace kavo::pagetools {
namespace {

// The submenu as the main menu has it: the greyed placeholder between two other items.
struct Submenu {
    Submenu() {
        menu.addAction(QStringLiteral("before"))->setData(1);
        QAction* placeholder = menu.addAction(QStringLiteral("none"));
        placeholder->setData(kNoFiltersCommand);
        placeholder->setEnabled(false);
        menu.addAction(QStringLiteral("after"))->setData(2);
    }
    // "text:command:checked:enabled" per action.
    QStringList Items() const {
        QStringList out;
        for (QAction* a : menu.actions()) {
            out << QStringLiteral("%1:%2:%3:%4")
                       .arg(a->text())
                       .arg(a->data().toInt())
                       .arg(a->isChecked() ? 1 : 0)
                       .arg(a->isEnabled() ? 1 : 0);
        }
        return out;
    }
    QMenu menu;
};

std::unique_ptr<HtmlFilterList> Loaded(const std::string& ini) {
    auto list = std::make_unique<HtmlFilterList>(regexp::CreateRegExp());
    const auto file = test::MakeTempDir("menu") / "HtmlFilter.ini";
    test::WriteFile(file, ini);
    list->Load(file);
    return list;
}

TEST(HtmlFilterMenuTest, WithoutFiltersThePlaceholderStaysGreyed) {
    Submenu s;
    auto list = Loaded("[Other]\nPattern=a\n[Filter1]\n");
    FillMenu(s.menu, *list);
    EXPECT_EQ(s.Items(),
              (QStringList{QStringLiteral("before:1:0:1"), QStringLiteral("none:32793:0:0"),
                           QStringLiteral("after:2:0:1")}));
}

TEST(HtmlFilterMenuTest, FiltersTakeThePlaceholdersPlaceInOrderWithTheirNumbers) {
    Submenu s;
    auto list = Loaded(
        "[Filter1]\nName=one\nPattern=a\n[Filter2]\n"
        "[Filter3]\nName=\x93\xF1\nPattern=b\nApply=0\n[Filter4]\nPattern=c\n");
    ASSERT_TRUE(list->ToggleByCommand(503));
    FillMenu(s.menu, *list);
    EXPECT_EQ(s.Items(), (QStringList{QStringLiteral("before:1:0:1"), QStringLiteral("one:500:1:1"),
                                      QStringLiteral("\u4E8C:502:0:1"),
                                      QStringLiteral("\u540D\u7121\u3057:503:0:1"),
                                      QStringLiteral("after:2:0:1")}));
}

}  // namespace
}  // namespace kavo::pagetools
