// Writes the payloads the install benchmark builds its setups from: many small files in nested
// folders, or a few large ones. Random bytes from a fixed seed, so every run measures the same
// files, and bytes that do not compress, as a product's binaries mostly do not.
//
//   bench-payload small DIR COUNT    COUNT files of 1 to 16 KB, 50 to a folder, 10 folders to
//                                    a parent folder
//   bench-payload large DIR COUNT MB COUNT files that total MB megabytes
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, uint64_t size, std::mt19937_64& random) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::vector<uint64_t> block(8192);
  while (size > 0) {
    for (uint64_t& word : block)
      word = random();
    const uint64_t n = std::min<uint64_t>(size, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    size -= n;
  }
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    std::mt19937_64 random(20261213);
    if (args.size() == 3 && args[0] == "small") {
      const int count = std::stoi(args[2]);
      std::uniform_int_distribution<uint64_t> size(1024, 16384);
      for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "d%02d/e%d/f%03d.dat", i / 500, (i / 50) % 10, i % 50);
        Write(fs::path(args[1]) / name, size(random), random);
      }
      return 0;
    }
    if (args.size() == 4 && args[0] == "large") {
      const int count = std::stoi(args[2]);
      const uint64_t total = std::stoull(args[3]) * 1024 * 1024;
      for (int i = 0; i < count; ++i) {
        const uint64_t size = total / count + (i == 0 ? total % count : 0);
        Write(fs::path(args[1]) / ("part" + std::to_string(i) + ".bin"), size, random);
      }
      return 0;
    }
    std::cerr << "usage: bench-payload small DIR COUNT | large DIR COUNT MB\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "bench-payload: " << e.what() << "\n";
    return 1;
  }
}
