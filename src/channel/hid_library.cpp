#include "channel/hid_library.h"

namespace zentup {

namespace {
// Streams are created and destroyed on the owner's thread only.
bool hidInitialised = false;
}  // namespace

void acquireHidLibrary() {
  if (hidInitialised) return;
  if (hid_init() == 0) {
    hidInitialised = true;
  } else {
    hid_exit();
  }
}

void releaseHidLibrary() {
  hid_exit();
  hidInitialised = false;
}

bool hidLibraryInitialised() { return hidInitialised; }

}  // namespace zentup
