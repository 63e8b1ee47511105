#pragma once
// A temporary folder removed at the end of the test.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace vesk::testing {

class TempDir {
 public:
  TempDir() {
    // A new folder of a random name (mkdtemp is POSIX only).
    std::random_device random;
    do {
      path_ = std::filesystem::temp_directory_path() / ("vesk-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string read(const std::filesystem::path& name) const {
    std::ifstream file(path_ / name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void write(const std::filesystem::path& name, std::string_view text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vesk::testing
