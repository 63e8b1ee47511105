// Runs the built url-parse tool on JSON lines and checks what it prints.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Feeds the input lines to url-parse with `args` and returns its output lines.
std::vector<std::string> run_tool(const std::string& args, const std::vector<std::string>& input_lines) {
  std::string input;
  for (const auto& line : input_lines) input += line + "\n";
  std::string path = testing::TempDir() + "url_parse_input_XXXXXX";
  const int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  close(fd);
  std::ofstream(path) << input;

  const std::string command = std::string("'") + VESK_URL_PARSE + "' " + args + " < '" + path + "'";
  std::vector<std::string> lines;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::string out;
    char chunk[4096];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
    EXPECT_EQ(pclose(pipe), 0) << command;
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(out.substr(start, end - start));
    }
  }
  std::remove(path.c_str());
  return lines;
}

TEST(UrlParseTool, PrintsGettersInOrderOrFailure) {
  const auto lines = run_tool(
      "", {
              R"({"input": "../cloud/?view=recent#top", "base": "https://u@ombe.example.org:8443/vesk/app"})",
              R"({"input": "https://b\u00fccher.example/"})",
              R"({"input": "http://[::1", "base": null})",
              R"({"input": "x", "base": "not a url"})",
              "{not json",
              R"({"input": "data:,x"})",
          });
  const std::vector<std::string> expected = {
      R"({"href":"https://u@ombe.example.org:8443/cloud/?view=recent#top","origin":"https://ombe.example.org:8443",)"
      R"("protocol":"https:","username":"u","password":"","host":"ombe.example.org:8443",)"
      R"("hostname":"ombe.example.org","port":"8443","pathname":"/cloud/","search":"?view=recent","hash":"#top"})",
      R"({"href":"https://xn--bcher-kva.example/","origin":"https://xn--bcher-kva.example","protocol":"https:",)"
      R"("username":"","password":"","host":"xn--bcher-kva.example","hostname":"xn--bcher-kva.example","port":"",)"
      R"("pathname":"/","search":"","hash":""})",
      R"({"failure":true})",
      R"({"failure":true})",
      R"({"error":"invalid JSON"})",
      R"({"href":"data:,x","origin":"null","protocol":"data:","username":"","password":"","host":"","hostname":"",)"
      R"("port":"","pathname":",x","search":"","hash":""})",
  };
  EXPECT_EQ(lines, expected);
}

TEST(UrlParseTool, ToAsciiMode) {
  const auto lines =
      run_tool("--to-ascii", {R"({"input": "B\u00dcCHER.example"})", R"({"input": "a b.example"})", "["});
  const std::vector<std::string> expected = {
      R"({"output":"xn--bcher-kva.example"})",
      R"({"output":null})",
      R"({"error":"invalid JSON"})",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
