#pragma once
// The HID wire client: the hidapi functions (hid_init, hid_enumerate, hid_open_path,
// hid_write, hid_read_timeout, hid_close and harmless versions of the rest), defined in
// hid_wire_client.cpp as messages to a virtual scanner (vscanner/hid_wire.h) over a
// ScannerConnection. Two libraries are made of it:
//   - the HID interposer, preloaded into the Linux program (LD_PRELOAD), over a Unix socket,
//     with its markers for tests in hid_interposer.cpp;
//   - the stand-in hidapi.dll put beside the Windows program, over TCP to the loopback address.
// The program itself knows nothing of either.
//
// Every enumeration and every opened interface uses a connection of its own. hid_write sends
// one Write message and returns at once; the scanner pushes input reports whenever it
// answers, and hid_read_timeout waits for the next one. The real library's calls on one
// device must not overlap (its hidraw backend replaces the device's error text in each), so
// the client counts every call on a device that begins while another call on it is still
// under way; it carries on all the same.

namespace zentup::vscanner::wire {

// Calls on one device that began while another call on it was under way, since the process
// started.
int overlappingCalls();

}  // namespace zentup::vscanner::wire
