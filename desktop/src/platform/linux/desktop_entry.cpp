/*
 * Builds and reads the desktop entries through which Linux hands links of a given scheme to a
 * program, and works out what registering those schemes requires. The planning compares the texts
 * and defaults it is given and returns the changes to make; it writes nothing itself. Existing
 * entries are split into keys and their Exec line decoded to find the program, while a new entry
 * gets its Exec line from the encoder. Encoder and decoder mirror each other, so a change to the
 * quoting in one needs the same in the other.
 */
#include "platform/desktop_entry.h"

#include <algorithm>

namespace vesk::platform {
namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";

// Empty pieces are dropped, so "a;;b;" gives a and b.
std::vector<std::string> list_items(std::string_view value) {
  std::vector<std::string> items;
  while (!value.empty()) {
    const std::size_t end = std::min(value.find(';'), value.size());
    if (end > 0) items.emplace_back(value.substr(0, end));
    // The last item may lack its semicolon; end + 1 would then pass the end, which remove_prefix
    // does not allow.
    value.remove_prefix(std::min(end + 1, value.size()));
  }
  return items;
}

// Extra types do no harm, but one missing scheme is enough for false.
bool handles_every(const std::map<std::string, std::string>& keys, const std::vector<std::string>& schemes) {
  const auto found = keys.find("MimeType");
  if (found == keys.end()) return false;
  const std::vector<std::string> types = list_items(found->second);
  return std::all_of(schemes.begin(), schemes.end(), [&](const std::string& scheme) {
    return std::find(types.begin(), types.end(), "x-scheme-handler/" + scheme) != types.end();
  });
}

bool hidden(const std::map<std::string, std::string>& keys) {
  const auto found = keys.find("NoDisplay");
  return found != keys.end() && found->second == "true";
}

}  // namespace

std::optional<std::string> exec_value(std::string_view program) {
  if (program.empty()) return std::nullopt;
  for (const char c : program) {
    // Without the cast, a signed char would make UTF-8 bytes negative and refuse accented paths. A
    // line break must be refused, as it would start a new line in the entry.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  std::string argument;
  if (program.find_first_of(RESERVED) == std::string_view::npos) {
    argument = program;
  } else {
    argument = "\"";
    for (const char c : program) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
      argument += c;
    }
    argument += '"';
  }
  // Field codes start with %, and the file's own escaping doubles the backslashes.
  std::string value;
  // For example /opt/a$b is first quoted as "/opt/a\$b", then written as "/opt/a\\$b" %u.
  for (const char c : argument) {
    if (c == '%' || c == '\\') value += c;
    value += c;
  }
  return value + " %u";
}

// Undoes exec_value and returns the program alone: reading stops at the closing quote or,
// unquoted, at the first space, so %u and other arguments are left out.
std::optional<std::string> exec_program(std::string_view value) {
  // The file's escapes first, then the quoting of the command line.
  std::string line;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      line += value[i];
      continue;
    }
    const char next = value[++i];
    line += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  std::string program;
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    for (i = 1; i < line.size() && line[i] != '"'; ++i) {
      // Steps over the backslash so that an escaped quote is taken as text and does not end the
      // argument.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      program += line[i];
    }
    if (i == line.size()) return std::nullopt;
  } else {
    for (; i < line.size() && line[i] != ' '; ++i) program += line[i];
  }
  std::string unescaped;
  for (std::size_t j = 0; j < program.size(); ++j) {
    // "%%" becomes "%"; a lone percent sign stays.
    if (program[j] == '%' && j + 1 < program.size() && program[j + 1] == '%') ++j;
    unescaped += program[j];
  }
  if (unescaped.empty()) return std::nullopt;
  return unescaped;
}

// Keeps the keys of the [Desktop Entry] group only. Any header after it ends the reading, so the
// Exec of an action group cannot replace the main one.
std::map<std::string, std::string> entry_keys(std::string_view text) {
  std::map<std::string, std::string> keys;
  bool in_group = false;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      if (in_group) break;
      in_group = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!in_group || line.starts_with('#') || equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // The first of two equal keys wins.
    keys.try_emplace(std::string(key), value);
  }
  return keys;
}

std::optional<std::string> handler_entry(const HandlerNames& names, std::string_view program,
                                         const std::vector<std::string>& schemes) {
  const std::optional<std::string> exec = exec_value(program);
  if (!exec) return std::nullopt;
  std::string types;
  for (const std::string& scheme : schemes) types += "x-scheme-handler/" + scheme + ";";
  return "[Desktop Entry]\nType=Application\nName=" + names.name +
         "\nComment=Ouvre les liens de Vesk dans l'application\nExec=" + *exec + "\nIcon=" + names.app_id +
         "\nTerminal=false\nNoDisplay=true\nMimeType=" + types + "\nStartupWMClass=" + names.app_id + "\n";
}

SchemePlan plan_scheme_registration(const HandlerNames& names, const std::vector<std::string>& schemes,
                                    const SchemeFiles& files) {
  SchemePlan plan;
  // An earlier version wrote a hidden copy under the application's own ID: it hid the menu entry.
  std::optional<std::map<std::string, std::string>> user_app;
  if (files.user_app_entry) {
    user_app = entry_keys(*files.user_app_entry);
    plan.remove_user_app_entry = hidden(*user_app);
    // A copy about to be removed must not count, so the installed entry is looked at instead.
    if (plan.remove_user_app_entry) user_app.reset();
  }
  // The user's own visible copy, else the system's, is the application's entry; it counts when it
  // shows in the menu, handles every scheme and its program is there.
  if (!user_app && files.installed_entry) user_app = entry_keys(*files.installed_entry);
  bool installed = false;
  if (user_app && !hidden(*user_app) && handles_every(*user_app, schemes)) {
    const auto exec = user_app->find("Exec");
    const std::optional<std::string> program =
        exec == user_app->end() ? std::nullopt : exec_program(exec->second);
    // Without a program_exists callback the entry does not count as installed.
    installed = program && files.program_exists && files.program_exists(*program);
  }

  if (installed) {
    plan.default_id = names.app_id + ".desktop";
    // The application's own entry takes the links, so a separate handler is removed if there is
    // one.
    plan.remove_handler = files.handler.has_value();
  } else {
    const std::optional<std::string> text = handler_entry(names, files.program, schemes);
    // The program's path cannot be written in an entry: no defaults are set, and a handler left
    // from before goes.
    if (!text) {
      plan.remove_handler = files.handler.has_value();
      return plan;
    }
    plan.default_id = names.handler_id + ".desktop";
    // A missing handler also differs from the text, so this covers both creating and updating; an
    // identical one is not rewritten.
    if (files.handler != text) plan.write_handler = text;
  }
  for (const std::string& scheme : schemes) {
    const std::string type = "x-scheme-handler/" + scheme;
    const auto found = files.defaults.find(type);
    // Only differing defaults are listed, so a repeat run with everything in place plans no
    // change.
    if (found == files.defaults.end() || found->second != plan.default_id) plan.set_default.push_back(type);
  }
  return plan;
}

}  // namespace vesk::platform
