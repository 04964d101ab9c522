// fuzz_replay: every fuzz target over its checked-in inputs, in the ordinary builds (and so
// under the sanitizers of the sanitize build): the corpus the fuzzers grew, and every input that
// ever made a target fail, kept so that the fault stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"

namespace tovrin::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, EveryKeptInputIsReadWithoutAFault) {
  const Target& target = GetParam();
  const fs::path root(TOVRIN_FUZZ_DIR);
  const std::vector<fs::path> corpus = Inputs(root / "corpus" / target.name);
  // A target without a corpus would pass having tested nothing.
  ASSERT_FALSE(corpus.empty()) << "no inputs in fuzz/corpus/" << target.name;
  std::vector<fs::path> inputs = corpus;
  for (const fs::path& crash : Inputs(root / "crashes" / target.name))
    inputs.push_back(crash);
  for (const fs::path& input : inputs) {
    // Named before it runs: a fault aborts the test, and this line tells which input it was.
    std::printf("%s\n", input.string().c_str());
    std::fflush(stdout);
    target.run(ReadAll(input));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, ::testing::ValuesIn(Targets()),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tovrin::fuzz
