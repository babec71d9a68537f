#pragma once
// The types of payload file, which the device kinds take or refuse and the update reads.

namespace zentup {

// The payload type, from the extension of the payload path (update/payload_format.h).
enum UpdateType : int {
  UpdateS37 = 0,      // ".S37": Motorola S-records with 32-bit addresses
  UpdateDat = 1,      // ".DAT": USB-OEM record file
  UpdateSwu = 2,      // ".SWU": software update package, sent whole over the ServicePort
  UpdateUnknown = 3,  // anything else; the update refuses it later
};

}  // namespace zentup
