// The floor of a conversion: what reading a document and writing text of its
// folio source's size costs with no conversion in between.
//
//   devantrel_bench_floor INPUT OUTPUT BYTES
//
// Reads INPUT through the reader a conversion uses (the same buffer size and
// the same positioned reads) and writes BYTES bytes to OUTPUT through the
// same output buffer and the same output's life: a new file beside the
// output, made the output at the end. The bytes written are those read,
// repeated or cut as the input goes by, so that writes keep pace with reads
// as they do in a conversion; the first 78 are spaces, as an output must not
// be a Vantrel document (a run never replaces one). bench/measure.cpp passes
// the size of the conversion's own output, so the two programs differ by the
// conversion's work alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "container/ByteReader.h"
#include "container/Container.h"
#include "io/TextOutput.h"
#include "platform/Files.h"
#include "platform/OutputFile.h"
#include "platform/Process.h"

// The bytes of a database header up to its record list.
constexpr uint64_t kHeaderSpaces = devantrel::kRecordListOffset;

int main(int argc, char** argv) {
  using namespace devantrel;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT BYTES\n", argv[0]);
    return 2;
  }
  prepareProcess();
  const std::string inputName = argv[1], outputName = argv[2];
  const uint64_t total = std::strtoull(argv[3], nullptr, 10);
  std::error_code error;
  const uint64_t inputSize = std::filesystem::file_size(inputName, error);
  InputFile input;
  if (error || !input.open(inputName)) {
    std::fprintf(stderr, "cannot read %s\n", inputName.c_str());
    return 1;
  }
  ByteReader in(input);
  OutputFile outputFile;
  const std::optional<FileId> inputs[] = {input.id()};
  if (outputFile.open(outputName, input, inputs) != OutputFile::Opening::kOpened) {
    std::fprintf(stderr, "cannot create %s\n", outputName.c_str());
    return 1;
  }
  TextOutput output(outputFile.sink());

  // After `read` bytes of input, total * read / inputSize bytes are written.
  const double perByte = inputSize == 0 ? 0.0 : static_cast<double>(total) / inputSize;
  uint64_t read = 0, written = 0;
  for (std::span<const uint8_t> window; !(window = in.window()).empty();) {
    read += window.size();
    uint64_t due = std::min(total, static_cast<uint64_t>(perByte * static_cast<double>(read)));
    // The database header's bytes, the creator among them, written as
    // spaces.
    for (; written < std::min<uint64_t>(due, kHeaderSpaces); ++written) output.put(' ');
    while (written < due) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(due - written, window.size()));
      output.put(window.first(n));
      written += n;
    }
    in.advance(window.size());
  }
  for (const char fill = ' '; written < total; ++written) output.put(fill);

  input.close();
  if (in.failed() || !output.flush() || !outputFile.commit()) {
    std::fprintf(stderr, "cannot write %s\n", outputName.c_str());
    return 1;
  }
  return 0;
}
