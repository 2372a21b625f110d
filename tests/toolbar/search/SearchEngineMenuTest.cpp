// The engine menu: command numbers, column breaks, submenus, the command range, and the QMenu
// built from the model.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "tests/toolbar/search/SearchFixtures.h"
#include "toolbar/search/SearchEngineMenu.h"

namespace kavo::search {
namespace {

using test::Item;
using test::ListFile;

// "3000:A" a text item, "3001:-" a separator, "[caption ...]" a submenu; "|" in front marks an
// item that starts a new column.
std::string Render(const EngineMenu& menu) {
    std::string out;
    for (const EngineMenuItem& item : menu.items) {
        if (!out.empty()) {
            out += ' ';
        }
        if (item.newColumn) {
            out += '|';
        }
        switch (item.kind) {
            case EngineMenuItem::Kind::Text:
                out += std::to_string(item.command) + ":" + item.text;
                break;
            case EngineMenuItem::Kind::Separator:
                out += std::to_string(item.command) + ":-";
                break;
            case EngineMenuItem::Kind::Submenu:
                // A submenu has no number of its own, so the bracket shows the caption alone. The
                // space after it is written even when nothing follows, which gives "[Late ]" for
                // an empty submenu.
                out += "[" + item.text + " " + Render(*item.submenu) + "]";
                break;
        }
    }
    return out;
}

// What one build leaves behind. next is the first number not handed out, and entries holds one
// engine or separator per number given, so next stays kEngineMenuFirstCommand plus the size of
// entries.
struct MenuBuild {
    EngineMenu menu;
    std::vector<SearchEngineRef> entries;
    int next = kEngineMenuFirstCommand;
};

MenuBuild Build(const std::string& body, int commandEnd = kEngineMenuCommandEnd) {
    MenuBuild build;
    SearchEngineTreeRef tree = test::TreeOf(ListFile(body));
    // ASSERT returns without a value and cannot stand in a function with a result. A list that
    // does not open records a failure here and gives an empty build.
    EXPECT_TRUE(tree);
    if (tree) {
        BuildEngineMenu(*tree, build.next, build.entries, build.menu, commandEnd);
    }
    return build;
}

std::string Engine(const char* name) {
    return Item(name, "http://h/");
}
// The caption goes into the attribute as it is, so it must hold no quote or other markup.
std::string Group(const char* caption, const std::string& body) {
    return std::string("<search class=\"") + caption + "\">" + body + "</search>";
}

TEST(SearchEngineMenuTest, EntriesBecomeNumberedItemsColumnsAndSubmenus) {
    struct Case {
        const char* what;
        std::string body;
        std::string expected;
    };
    // A vr takes no number; it marks the next item shown. An entry with an empty name counts as a
    // submenu and takes the next unused group, so in front of G it uses up G, and G's own entry
    // finds none left and is dropped.
    const Case cases[] = {
        {"separators take a number", Engine("A") + "<hr/>" + Engine("B"), "3000:A 3001:- 3002:B"},
        {"vr before a submenu starts the column there",
         Engine("A") + "<vr/>" + Group("G", Engine("B")) + Engine("C"),
         "3000:A |[G 3001:B] 3002:C"},
        {"vr before hr starts the column with the separator", Engine("A") + "<vr/><hr/>",
         "3000:A |3001:-"},
        {"several vr act as one, a trailing vr does nothing",
         Engine("A") + "<vr/><vr/><vr/>" + Engine("B") + "<vr/>", "3000:A |3001:B"},
        {"submenus share the running number",
         Group("X", Engine("A") + "<vr/>" + Engine("B")) + Group("Y", Engine("C")) + Engine("D"),
         "[X 3000:A |3001:B] [Y 3002:C] 3003:D"},
        {"empty name with no group left is not shown and takes no number",
         Engine("A") + Engine("") + Engine("B"), "3000:A 3001:B"},
        {"empty name takes the group its own entry would have taken",
         Engine("") + Group("G", Engine("A")), "[G 3000:A]"},
        {"a column break before a skipped entry waits for the next item",
         Engine("A") + "<vr/>" + Engine("") + Engine("B"), "3000:A |3001:B"},
        {"empty list", "", ""},
    };
    for (const Case& c : cases) {
        MenuBuild build = Build(c.body);
        EXPECT_EQ(Render(build.menu), c.expected) << c.what;
        // Groups X and Y with A, B and C, then D, give four entries and next = 3004; submenus and
        // column breaks add nothing to either side.
        EXPECT_EQ(build.next, kEngineMenuFirstCommand + static_cast<int>(build.entries.size()))
            << c.what;
    }
}

// Numbers run depth first: A in G is 3000, the separator 3001 and B after the group 3002. If
// separators had no place in entries, B would sit at index 1 and command 3002 would miss it.
TEST(SearchEngineMenuTest, CommandNumberMinusFirstIsTheIndexInTheEntryList) {
    MenuBuild build = Build(Group("G", Engine("A") + "<hr/>") + Engine("B"));
    ASSERT_EQ(build.entries.size(), 3u);
    EXPECT_EQ(build.entries[0]->name, "A");
    EXPECT_TRUE(IsSeparatorEntry(*build.entries[1]));
    EXPECT_EQ(build.entries[2]->name, "B");
    EXPECT_EQ(build.entries[2]->href, "http://h/");
}

TEST(SearchEngineMenuTest, EntriesPastTheCommandRangeAreLeftOut) {
    // 6000 entries are offered for the 5000 numbers from 3000 to 7999, so 2500 pairs fit. The end
    // is exclusive: next stops at 8000 and the item at index 4999 carries 7999.
    std::string body;
    for (int i = 0; i < 3000; ++i) {
        body += Engine("e") + "<hr/>";
    }
    body += Group("Late", Engine("z"));
    MenuBuild build = Build(body);
    ASSERT_EQ(build.entries.size(), 5000u);
    EXPECT_EQ(build.next, kEngineMenuCommandEnd);
    EXPECT_EQ(build.menu.items.at(4999).command, kEngineMenuCommandEnd - 1);
    // The submenu is still there; what it would have numbered past the range is not.
    ASSERT_EQ(build.menu.items.size(), 5001u);
    EXPECT_EQ(Render(build.menu).substr(Render(build.menu).rfind('[')), "[Late ]");
}

TEST(SearchEngineMenuTest, AQMenuGetsTheModelsTextsCommandsAndSubmenus) {
    SearchEngineTreeRef tree = test::TreeOf(
        ListFile(Engine("Google") + "<hr/>" +
                 Group("辞書", Engine("goo辞書") + "<vr/>" + Group("英", Engine("英辞郎")))));
    ASSERT_TRUE(tree);
    QMenu menu;
    std::vector<SearchEngineRef> entries;
    int command = kEngineMenuFirstCommand;
    std::vector<QMenu*> created = FillEngineMenu(menu, *tree, command, entries);
    EXPECT_EQ(command, 3004);
    EXPECT_EQ(entries.size(), 4u);
    // Menus come back outer first: created[0] is 辞書, created[1] is 英 inside it.
    ASSERT_EQ(created.size(), 2u);
    const QList<QAction*> top = menu.actions();
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->text(), QStringLiteral("Google"));
    EXPECT_EQ(top[0]->data().toInt(), 3000);
    EXPECT_TRUE(top[1]->isSeparator());
    EXPECT_EQ(top[1]->data().toInt(), 3001);
    EXPECT_EQ(top[2]->menu(), created[0]);
    EXPECT_EQ(created[0]->title(), QString::fromUtf8("辞書"));
    // As a child of menu, the submenu is deleted by Qt together with it, so the pointer in created
    // must not be used after menu is gone.
    EXPECT_EQ(created[0]->parent(), &menu);

    const QList<QAction*> inner = created[0]->actions();
    ASSERT_EQ(inner.size(), 2);
    EXPECT_EQ(inner[0]->text(), QString::fromUtf8("goo辞書"));
    EXPECT_EQ(inner[0]->data().toInt(), 3002);
    EXPECT_FALSE(inner[0]->property("newColumn").toBool());
    EXPECT_EQ(inner[1]->menu(), created[1]);
    // The vr before 英 arrives as a property on the submenu's action. An action without that
    // property gives an invalid QVariant, which reads as false.
    EXPECT_TRUE(inner[1]->property("newColumn").toBool());
    ASSERT_EQ(created[1]->actions().size(), 1);
    EXPECT_EQ(created[1]->actions()[0]->data().toInt(), 3003);
}

}  // namespace
}  // namespace kavo::search
