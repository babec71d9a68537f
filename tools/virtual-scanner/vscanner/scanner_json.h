#pragma once
// The "scanner" object of a description file, or a file of its own (--scanner):
//
// {
//   "modelNumber": "HQ7312345678",          Information "M"
//   "firmwareRevision": "4712",             "R"
//   "applicationId": "BK000412BAA",         "A"
//   "configurationId": "CF000037",          "C"
//   "serialNumber": "21347B0419",           "S"
//   "information": [ "D2023-04-18" ],       further fields "<key><value>", in order
//   "health": [ "T38", "L0" ],
//   "statistics": [ "G48211", "!Stat!Scans!1234" ],
//   "attached": [ { the same device keys } ],   at most 9; the scanner sends "h" with their count
//   "servicePortBufferSize": 65536,
//   "synCount": 1,                          version queries and resets answered SYN first
//   "answerDelayMs": 0,
//   "silent": false,
//   "update": {                             how it takes firmware (update_behaviour.h)
//     "restartDelayMs": 200,
//     "instantAck": false,
//     "recordAnswers": [ { "record": 5, "answer": "NAK", "times": 1 } ],   ACK NAK CANCEL BELL SILENT VANISH
//     "blockAnswer": "0x06",
//     "alternativeTransfer": false,
//     "alternativeFails": false,
//     "statusReplies": [ "PROGRESS", "PROGRESS", "PROGRESS", "SUCCESS\n" ],   "" is no reply
//     "afterUpdate": { "firmwareRevision": "4713", "applicationId": "...", "configurationId": "..." }
//   }
// }

#include <string>

#include <rapidjson/document.h>

#include "vscanner/scanner_behaviour.h"

namespace zentup::vscanner {

// Each returns an error text naming the offending key, empty on success.
std::string parseScannerObject(const rapidjson::Value& object, ScannerBehaviour& behaviour);
std::string readScannerFile(const std::string& path, ScannerBehaviour& behaviour);

}  // namespace zentup::vscanner
