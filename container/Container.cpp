/*
 * Decodes the database header and record list through a ByteReader, seeking before every read, so
 * the calls depend on no earlier position and short inputs yield the reader's past-end values.
 */
#include "container/Container.h"

#include <algorithm>

namespace devantrel {

DatabaseName readDatabaseName(ByteReader& in) {
  DatabaseName name;
  in.seek(0);
  size_t got = in.readBlock(name.bytes);
  // Searches only the bytes got; without a NUL the length is `got`.
  name.length = static_cast<size_t>(std::find(name.bytes.begin(), name.bytes.begin() + got, 0) -
                                    name.bytes.begin());
  return name;
}

ContainerHeader readContainerHeader(ByteReader& in) {
  ContainerHeader header;
  in.seek(kCreatorOffset);
  header.creator = in.readBE32();
  in.seek(kRecordCountOffset);
  // 0x8000 becomes -32768, and the past-end 0xFFFF becomes -1.
  header.recordCount = static_cast<int16_t>(in.readBE16());
  return header;
}

std::vector<uint32_t> readRecordList(ByteReader& in, int16_t count) {
  std::vector<uint32_t> starts;
  // Clamped, as a negative count would convert to a huge size_t.
  starts.reserve(static_cast<size_t>(std::max<int16_t>(count, 0)));
  for (int i = 0; i < count; ++i) {
    in.seek(kRecordListOffset + kRecordEntrySize * static_cast<uint64_t>(i));
    starts.push_back(in.readBE32());
  }
  return starts;
}

void seekToRecord(ByteReader& in, uint32_t recordStart) {
  in.seek(recordStart >= 0x80000000u ? ByteReader::kPastEnd : recordStart);
}

}  // namespace devantrel
