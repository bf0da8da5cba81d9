// Writes the sample document to the file named by its argument.
#include <cstdio>

#include "builder/DocumentBuilder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.pdb\n", argv[0]);
    return 2;
  }
  devantrel::testing::Bytes bytes = devantrel::testing::sampleDocument();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
