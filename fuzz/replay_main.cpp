// Runs a fuzz target over saved inputs, so that ordinary builds check the
// corpus without libFuzzer: replay DIR_OR_FILE...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int k = 1; k < argc; ++k) {
    if (std::filesystem::is_directory(argv[k])) {
      for (const auto& e : std::filesystem::directory_iterator(argv[k])) {
        inputs.push_back(e.path());
      }
    } else {
      inputs.emplace_back(argv[k]);
    }
  }
  for (const auto& path : inputs) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  (void)printf("%zu inputs replayed\n", inputs.size());
  return inputs.empty() ? 1 : 0;
}
