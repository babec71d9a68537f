/*
 * Keeps one process-wide record of whether hidapi is initialised, in a function-local static made
 * on first use; its destructor calls hid_exit at process end only when hid_init had succeeded.
 */
#include "channel/hid_library.h"

namespace zentup {

namespace {

// Ends the library with the process, when it was initialised.
class HidLibraryLifetime {
 public:
  ~HidLibraryLifetime() {
    if (initialised_) hid_exit();
  }
  bool initialise() {
    if (initialised_) return true;
    initialised_ = hid_init() == 0;
    if (!initialised_) hid_exit();
    return initialised_;
  }
  bool initialised() const { return initialised_; }

 private:
  bool initialised_ = false;
};

HidLibraryLifetime& hidLibrary() {
  static HidLibraryLifetime library;
  return library;
}

}  // namespace

void initialiseHidLibrary() { hidLibrary().initialise(); }

bool hidLibraryInitialised() { return hidLibrary().initialised(); }

}  // namespace zentup
