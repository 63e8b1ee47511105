#pragma once
// Desktop entries (freedesktop.org) for the link schemes: the text of the handler entry, and what
// registering the schemes must change on disk. Plain text in, plain decisions out; the backend
// reads the files and carries the decision out.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform {

// The Exec value (as written in the file) that runs `program` with one link: the path bare when it
// holds no reserved character, else quoted, so that xdg-open, GIO and KDE all run it. Null for a
// path no entry can name (control characters).
std::optional<std::string> exec_value(std::string_view program);
// The program an Exec value runs (its first argument, unquoted); null when unreadable.
std::optional<std::string> exec_program(std::string_view value);

// The keys of an entry's [Desktop Entry] group, values as written.
std::map<std::string, std::string> entry_keys(std::string_view text);

struct HandlerNames {
  std::string app_id;      // the application's desktop-file ID without ".desktop", also its icon
  std::string name;        // shown by "open with" dialogs
  std::string handler_id;  // the handler entry's own ID without ".desktop"
};

// The hidden entry that hands links to `program`; null when no Exec can name it.
std::optional<std::string> handler_entry(const HandlerNames& names, std::string_view program,
                                         const std::vector<std::string>& schemes);

// What is on disk for the current user and the system.
struct SchemeFiles {
  std::string program;                         // this program's real path
  std::optional<std::string> user_app_entry;   // the user's own copy of the application's entry
  std::optional<std::string> installed_entry;  // the first application entry of the system folders
  std::function<bool(const std::string&)> program_exists;  // an Exec program, bare name or path
  std::optional<std::string> handler;                      // the handler entry written earlier
  std::map<std::string, std::string> defaults;             // "x-scheme-handler/S" -> default desktop-file ID
};

struct SchemePlan {
  bool remove_user_app_entry = false;  // a hidden copy that shadowed the menu's entry
  bool remove_handler = false;
  std::optional<std::string> write_handler;  // the handler's new text
  std::string default_id;                    // the desktop-file ID that handles the links
  std::vector<std::string> set_default;      // the types whose default must change to default_id
};

// Never hides or shadows the application's entry: an installed entry that handles every scheme is
// only made the default; otherwise the hidden handler under its own ID is. Only changes are planned.
SchemePlan plan_scheme_registration(const HandlerNames& names, const std::vector<std::string>& schemes,
                                    const SchemeFiles& files);

}  // namespace vesk::platform
