// Writes the sample document to the file named by its argument, or, after
// --locked, the locked example, hashed with the constants this build's lock
// was built with.
#include <cstdio>
#include <cstring>

#include "builder/DocumentBuilder.h"
#include "lock/Password.h"

int main(int argc, char** argv) {
  const bool locked = argc == 3 && std::strcmp(argv[1], "--locked") == 0;
  if (argc != 2 && !locked) {
    std::fprintf(stderr, "usage: %s OUTPUT.pdb\n       %s --locked OUTPUT.pdb\n", argv[0], argv[0]);
    return 2;
  }
  const char* name = argv[argc - 1];
  devantrel::testing::Bytes bytes =
      locked ? devantrel::testing::lockedSampleDocument(devantrel::passwordHash)
             : devantrel::testing::sampleDocument();
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::perror(name);
    return 1;
  }
  return 0;
}
