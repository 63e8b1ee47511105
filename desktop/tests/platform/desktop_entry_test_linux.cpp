#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

const HandlerNames NAMES{"org.ombe.vesk.desktop", "Vesk", "org.ombe.vesk.desktop-links"};
const std::vector<std::string> SCHEMES{"ombe-vesk", "ombe-team"};

TEST(DesktopEntry, ExecQuotesOnlyWhatNeedsItAndReadsBack) {
  const struct {
    std::string program;
    std::optional<std::string> value;
  } cases[] = {
      {"/usr/bin/vesk", "/usr/bin/vesk %u"},
      {"/home/anne/vesk/versions/0.4.0+1/bin/vesk", "/home/anne/vesk/versions/0.4.0+1/bin/vesk %u"},
      {"/home/anne/Mes programmes/vesk", "\"/home/anne/Mes programmes/vesk\" %u"},
      {"/opt/a$b/vesk", "\"/opt/a\\\\$b/vesk\" %u"},
      {"/opt/a\"b`c/vesk", "\"/opt/a\\\\\"b\\\\`c/vesk\" %u"},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\" %u"},
      {"/tmp/100%/vesk", "/tmp/100%%/vesk %u"},
      {"/tmp/é à/vesk", "\"/tmp/é à/vesk\" %u"},
      {"/tmp/line\nbreak", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exec_value(c.program), c.value) << c.program;
    if (c.value) {
      EXPECT_EQ(exec_program(*c.value), c.program) << *c.value;
    }
  }
  EXPECT_EQ(exec_program("vesk %u"), "vesk");
  EXPECT_EQ(exec_program("\"/unterminated %u"), std::nullopt);
}

TEST(DesktopEntry, KeysComeFromTheMainGroupOnly) {
  const auto keys = entry_keys(
      "# comment\n[Desktop Entry]\nName=Vesk\r\nExec = vesk %u\nName=second\n[Desktop Action "
      "x]\nExec=other\n");
  EXPECT_EQ(keys, (std::map<std::string, std::string>{{"Name", "Vesk"}, {"Exec", "vesk %u"}}));
}

TEST(DesktopEntry, RegistrationNeverShadowsTheMenuEntryAndWritesOnlyChanges) {
  const std::string program = "/home/anne/build/vesk";
  const std::string handler = *handler_entry(NAMES, program, SCHEMES);
  const std::string packaged =
      "[Desktop Entry]\nType=Application\nName=Vesk\nExec=vesk %u\n"
      "MimeType=x-scheme-handler/ombe-vesk;x-scheme-handler/ombe-team;\n";
  const std::string old_shadow =
      "[Desktop Entry]\nName=Vesk\nExec=\"/usr/bin/vesk\" %u\nNoDisplay=true\n"
      "MimeType=x-scheme-handler/ombe-vesk;x-scheme-handler/ombe-team;\n";
  const std::map<std::string, std::string> to_handler{
      {"x-scheme-handler/ombe-vesk", NAMES.handler_id + ".desktop"},
      {"x-scheme-handler/ombe-team", NAMES.handler_id + ".desktop"}};
  const std::map<std::string, std::string> to_app{{"x-scheme-handler/ombe-vesk", NAMES.app_id + ".desktop"},
                                                  {"x-scheme-handler/ombe-team", NAMES.app_id + ".desktop"}};
  const std::vector<std::string> both{"x-scheme-handler/ombe-vesk", "x-scheme-handler/ombe-team"};
  const auto only_vesk_exists = [](const std::string& p) { return p == "vesk"; };
  const auto nothing_exists = [](const std::string&) { return false; };

  const struct {
    std::string name;
    SchemeFiles files;
    SchemePlan plan;
  } cases[] = {
      {"first start of a build tree",
       {program, {}, {}, nothing_exists, {}, {}},
       {false, false, handler, NAMES.handler_id + ".desktop", both}},
      {"nothing changed since",
       {program, {}, {}, nothing_exists, handler, to_handler},
       {false, false, {}, NAMES.handler_id + ".desktop", {}}},
      {"the program moved",
       {program, {}, {}, nothing_exists, *handler_entry(NAMES, "/old/vesk", SCHEMES), to_handler},
       {false, false, handler, NAMES.handler_id + ".desktop", {}}},
      {"the package's entry handles both: made the default, the handler goes",
       {program, {}, packaged, only_vesk_exists, handler, to_handler},
       {false, true, {}, NAMES.app_id + ".desktop", both}},
      {"the package's entry is already the default",
       {program, {}, packaged, only_vesk_exists, {}, to_app},
       {false, false, {}, NAMES.app_id + ".desktop", {}}},
      {"the hidden copy of an earlier version is removed",
       {program, old_shadow, packaged, only_vesk_exists, {}, to_app},
       {true, false, {}, NAMES.app_id + ".desktop", {}}},
      {"a package entry whose program is gone does not count",
       {program, {}, packaged, nothing_exists, {}, to_app},
       {false, false, handler, NAMES.handler_id + ".desktop", both}},
      {"an entry that handles one scheme only does not count",
       {program,
        {},
        "[Desktop Entry]\nExec=vesk %u\nMimeType=x-scheme-handler/ombe-vesk;\n",
        only_vesk_exists,
        {},
        {}},
       {false, false, handler, NAMES.handler_id + ".desktop", both}},
      {"the user's own visible copy counts",
       {program, packaged, {}, only_vesk_exists, {}, {}},
       {false, false, {}, NAMES.app_id + ".desktop", both}},
      {"a program no entry can name leaves no handler",
       {"/tmp/a\nb", {}, {}, nothing_exists, handler, {}},
       {false, true, {}, "", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SchemePlan plan = plan_scheme_registration(NAMES, SCHEMES, c.files);
    EXPECT_EQ(plan.remove_user_app_entry, c.plan.remove_user_app_entry);
    EXPECT_EQ(plan.remove_handler, c.plan.remove_handler);
    EXPECT_EQ(plan.write_handler, c.plan.write_handler);
    EXPECT_EQ(plan.default_id, c.plan.default_id);
    EXPECT_EQ(plan.set_default, c.plan.set_default);
  }
}

TEST(DesktopEntry, TheHandlerIsHiddenAndHandlesEveryScheme) {
  const auto keys = entry_keys(*handler_entry(NAMES, "/usr/bin/vesk", SCHEMES));
  EXPECT_EQ(keys.at("NoDisplay"), "true");
  EXPECT_EQ(keys.at("Exec"), "/usr/bin/vesk %u");
  EXPECT_EQ(keys.at("MimeType"), "x-scheme-handler/ombe-vesk;x-scheme-handler/ombe-team;");
  EXPECT_EQ(keys.at("Icon"), NAMES.app_id);
}

}  // namespace
}  // namespace vesk::platform
