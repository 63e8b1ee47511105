/*
 * Turns a locale name into an ordered list of dictionary names that always ends with fr_FR.
 */
#include "shell/spelling.h"

#include <algorithm>

#include "platform/system.h"

namespace vesk::shell {
namespace {

constexpr std::string_view PLATFORM_LANGUAGE = "fr_FR";

bool all_of(std::string_view text, bool (*accept)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), accept);
}
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

std::vector<std::string> spelling_languages(std::string_view locale) {
  std::vector<std::string> languages;
  // "de_DE.UTF-8@euro" is cut to "de_DE"; without either sign the whole name stays.
  locale = locale.substr(0, locale.find_first_of(".@"));
  std::string name(locale);
  std::replace(name.begin(), name.end(), '-', '_');
  const std::string_view language = std::string_view(name).substr(0, name.find('_'));
  // A name is the language alone or with two capitals: "de_DE" passes as 2 + 3 characters, while
  // "zh-Hant-TW" fails and leaves only French. fr_FR itself is not added below, to avoid listing
  // it twice.
  const bool region_ok = language.size() == name.size() || (name.size() == language.size() + 3 &&
                                                            all_of(name.substr(language.size() + 1), upper));
  // "C", "POSIX" and anything else that names no language are left out.
  if (language.size() >= 2 && language.size() <= 3 && all_of(language, lower) && region_ok &&
      name != PLATFORM_LANGUAGE) {
    languages.push_back(name);
  }
  languages.emplace_back(PLATFORM_LANGUAGE);
  return languages;
}

std::vector<std::string> desktop_spelling_languages() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> value = platform::environment_variable(variable);
    // The first variable that is set and not empty decides, even when it is "C" and the next one
    // names a language.
    if (value && !value->empty()) return spelling_languages(*value);
  }
  return spelling_languages("");
}

}  // namespace vesk::shell
