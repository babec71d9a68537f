// prf_parser.json: loaded into the three parser tables, which then parse an answer of each
// data set that carries plain, prefixed and "!" fields.

#include "fuzz_support.h"
#include "ihs/frame_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentup;
  const std::string path = fuzz::folder().file("prf_parser.json");
  fuzz::writeFile(path, data, size);
  const fuzz::QuietStandardStreams quiet;
  QueryData query;
  if (!loadParserTables(path, query.parserTables).empty()) return 0;
  const std::string answer =
      "\x02M7300\x03\x02R0412\x03\x02VB3\x03\x02I3\x03\x02!Mfg!Dev!Orbelan\x03\x02T41\x03\x02\x03\x04";
  const Bytes bytes(answer.begin(), answer.end());
  for (int dataSet = 0; dataSet < kDataSetCount; ++dataSet) {
    (void)parseResponse(query, dataSet, bytes, fieldDelimitersFor(KindSerial, 0));
  }
  return 0;
}
