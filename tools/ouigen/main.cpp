// ouigen OUT.gz FOLDER
// ouigen OUT.gz REGISTRY.csv...
// Writes the gzip-compressed vendor table from the IEEE registry CSV files: the four files of a
// folder as IEEE publishes them (oui.csv, mam.csv, oui36.csv, iab.csv), or the files given, in
// that order (for a prefix listed twice, the first row wins).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "tools/ouigen/ouigen.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT.gz (FOLDER | REGISTRY.csv...)\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> inputs(argv + 2, argv + argc);
  std::error_code dirEc;
  if (argc == 3 && std::filesystem::is_directory(inputs[0], dirEc)) {
    auto files = ouigen::registryFiles(inputs[0]);
    if (!files.ok()) {
      std::fprintf(stderr, "ouigen: %s\n", files.err.text.c_str());
      return 1;
    }
    inputs = std::move(files.value);
  }
  ouigen::Builder builder;
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "ouigen: cannot read %s\n", path.c_str());
      return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto err = builder.addCsv(text, path.string())) {
      std::fprintf(stderr, "ouigen: %s\n", err.text.c_str());
      return 1;
    }
  }
  ouigen::Tables tables = builder.build();
  auto raw = ouigen::serialize(tables);
  if (!raw.ok()) {
    std::fprintf(stderr, "ouigen: refusing to write the table: %s\n", raw.err.text.c_str());
    return 1;
  }
  auto gz = ouigen::gzip(raw.value);
  if (!gz.ok()) {
    std::fprintf(stderr, "ouigen: %s\n", gz.err.text.c_str());
    return 1;
  }
  // Write next to the target and rename, so a failed run never leaves half a table behind.
  const std::filesystem::path out = argv[1];
  const std::filesystem::path tmp = out.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(gz.value.data()), std::streamsize(gz.value.size()));
    if (!f.flush()) {
      std::fprintf(stderr, "ouigen: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "ouigen: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  std::printf("ouigen: %zu/%zu/%zu records, %zu names, %zu bytes (%zu compressed), %zu duplicate "
              "keys dropped\n",
              tables.s24.records.size(), tables.s28.records.size(), tables.s36.records.size(),
              tables.names.size(), raw.value.size(), gz.value.size(), builder.dropped());
  return 0;
}
