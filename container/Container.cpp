#include "container/Container.h"

#include <algorithm>

namespace devantrel {

DatabaseName readDatabaseName(ByteReader& in) {
  DatabaseName name;
  in.seek(0);
  size_t got = in.readBlock(name.bytes);
  name.length = static_cast<size_t>(std::find(name.bytes.begin(), name.bytes.begin() + got, 0) -
                                    name.bytes.begin());
  return name;
}

ContainerHeader readContainerHeader(ByteReader& in) {
  ContainerHeader header;
  in.seek(kCreatorOffset);
  header.creator = in.readBE32();
  in.seek(kRecordCountOffset);
  header.recordCount = static_cast<int16_t>(in.readBE16());
  return header;
}

uint32_t readRecordEntry(ByteReader& in, int index) {
  in.seek(kRecordListOffset + kRecordEntrySize * static_cast<uint64_t>(index));
  return in.readBE32();
}

void seekToRecord(ByteReader& in, uint32_t recordStart) {
  in.seek(recordStart >= 0x80000000u ? ByteReader::kPastEnd : recordStart);
}

}  // namespace devantrel
