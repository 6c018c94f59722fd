// Without libFuzzer, a fuzz target is a replay program: it runs every file
// named on its command line (or found in a directory named there) through
// the target once.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A target's setup, when it has one (as libFuzzer calls it).
extern "C" int LLVMFuzzerInitialize(int* pargc, char*** pargv) __attribute__((weak));

namespace {
void Replay(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  long cFiles = 0;
  for (int i = 1; i < argc; i++) {
    std::filesystem::path path(argv[i]);
    if (!std::filesystem::exists(path)) continue;  // a folder with no fixtures yet
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_regular_file()) {
          Replay(entry.path());
          cFiles++;
        }
    } else {
      Replay(path);
      cFiles++;
    }
  }
  std::printf("replayed %ld inputs\n", cFiles);
  return 0;
}
