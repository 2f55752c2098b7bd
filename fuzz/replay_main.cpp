// Runs a fuzz target over saved inputs, so that ordinary builds check the
// corpus without libFuzzer: replay DIR_OR_FILE...
// A path that does not exist or cannot be read fails the run, and so does
// finding no input at all: a corpus that went missing must not pass as
// replayed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const char* program = "replay";

bool fail(const std::filesystem::path& path, const std::string& why) {
  (void)fprintf(stderr, "%s: %s: %s\n", program, path.string().c_str(), why.c_str());
  return false;
}

// Adds the file at path, or every file in the folder at path, to inputs.
bool collect(const std::filesystem::path& path, std::vector<std::filesystem::path>* inputs) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    return fail(path, ec ? ec.message() : "does not exist");
  }
  if (!std::filesystem::is_directory(status)) {
    inputs->push_back(path);
    return true;
  }
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    inputs->push_back(it->path());
  }
  return !ec || fail(path, ec.message());
}

bool replay(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    return fail(path, "cannot be opened");
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) {
    return fail(path, "cannot be read");
  }
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0) {
    program = argv[0];
  }
  std::vector<std::filesystem::path> inputs;
  for (int k = 1; k < argc; ++k) {
    if (!collect(argv[k], &inputs)) {
      return 1;
    }
  }
  if (inputs.empty()) {
    (void)fprintf(stderr, "%s: no inputs to replay (usage: %s DIR_OR_FILE...)\n", program, program);
    return 1;
  }
  for (const auto& path : inputs) {
    if (!replay(path)) {
      return 1;
    }
  }
  (void)printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
