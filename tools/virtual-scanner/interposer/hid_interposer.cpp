// What the Linux HID interposer exports besides the hidapi functions of the wire client
// (hid_wire_client.h): markers that tests find with dlsym.

#include "interposer/hid_wire_client.h"

extern "C" {

// Lets a test tell that the interposer, not the real library, is in place.
int zentup_virtual_hid_interposer_active(void) { return 1; }

// How many calls on a device began while another call on the same device was under way,
// since the process started.
int zentup_virtual_hid_overlapping_calls(void) { return zentup::vscanner::wire::overlappingCalls(); }

}  // extern "C"
