// Started by the Windows platform tests: prints its arguments as the program's main reads them,
// one per line, in binary mode so that the lines end in "\n" alone.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/system.h"

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const std::vector<std::string> arguments = vesk::platform::program_arguments(argc, argv);
  for (std::size_t i = 1; i < arguments.size(); ++i) std::printf("%s\n", arguments[i].c_str());
  return 0;
}
