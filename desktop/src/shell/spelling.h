#pragma once
// The languages text fields are spell-checked in.

#include <string>
#include <string_view>
#include <vector>

namespace vesk::shell {

// Dictionary names ("de_DE"), most wanted first: the desktop's language (a POSIX locale such as
// "de_DE.UTF-8@euro", or a BCP 47 tag) when it names one, then French, the platform's, which staff
// and students write in whatever their desktop speaks.
std::vector<std::string> spelling_languages(std::string_view desktop_locale);

// The same for this process's locale settings (LC_ALL, LC_MESSAGES, LANG).
std::vector<std::string> desktop_spelling_languages();

}  // namespace vesk::shell
