#include "module/module.h"

#include <gtest/gtest.h>

#include <set>

namespace vesk::module {
namespace {

TEST(ModuleIdentity, PageLookUpIsExact) {
  ASSERT_TRUE(find_menu_page("trash"));
  EXPECT_EQ(find_menu_page("trash")->path, "/cloud/?view=trash");
  EXPECT_EQ(find_menu_page("home")->label, "Accueil");
  EXPECT_FALSE(find_menu_page("Home"));
  EXPECT_FALSE(find_menu_page("home "));
  EXPECT_FALSE(find_menu_page(""));

  std::set<std::string_view> ids;
  for (const MenuPage& page : MENU_PAGES) {
    EXPECT_TRUE(ids.insert(page.id).second) << "duplicate id " << page.id;
    EXPECT_EQ(page.path.substr(0, 1), "/") << page.id;
  }
}

TEST(ModuleIdentity, VersionsAreIndependent) {
  EXPECT_EQ(SHELL_VERSION, "0.1.0");
  EXPECT_EQ(RELEASE_VERSION, "0.3.0");
}

}  // namespace
}  // namespace vesk::module
