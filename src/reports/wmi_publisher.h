#pragma once
// Publishing a queried scanner as an instance of the WMI class UPOS_Scanner: a MOF text
// that declares the class with one property per published field and then the instance,
// loaded by the system's MOF compiler. Every failure is silent: publishing never affects
// the run's result.

#include <map>
#include <string>

namespace zentup {

class PropertyStore;

// One property of the instance. type: 0 string, 1 uint32, 2 boolean.
struct WmiProperty {
  std::string name;
  std::string value;
  int type = 0;
  int mask = 0;
};

// Ordered byte-wise by name.
using WmiProperties = std::map<std::string, WmiProperty>;

// The MOF type name of a property type ("string" for anything unknown).
const char* mofTypeName(int type);

// A value as the MOF text of its type: uint32 digits (else 0), boolean true/false for 1/0
// (any other value has none: the empty text), everything else a double-quoted string in which
// backslash, double quote, \n, \r and \t are escaped as such and the other bytes below 0x20 as
// \xHH, so that a device's text always stays one string on one line.
std::string mofValueText(const std::string& value, int type);

// Whether a name can stand as a property in the MOF text. Names that cannot (they may
// carry words sent by the device) are left out of the class and the instance.
bool isMofPropertyName(const std::string& name);

// The whole MOF text: pragmas, the class declaration and the instance. A property whose name
// cannot stand in it, or a boolean whose value is neither "1" nor "0", is left out of both.
std::string mofText(const WmiProperties& properties);

// What publishing takes from the run's settings.
struct WmiPublishing {
  // "dev.mof_debug": the MOF file is kept after the compiler ran.
  bool keepMofFile = false;
  // "dev.time_scale_percent": the scale of the compiler's time limit.
  int timeScalePercent = 100;

  // The settings above, read quietly.
  static WmiPublishing read(PropertyStore& store);
};

class WmiPublisher {
 public:
  // The MOF file is "temp-<process id>.MOF" in the fixed data folder, named for the run, so
  // that two runs at once never share one.
  explicit WmiPublisher(const WmiPublishing& settings);

  const std::string& mofPath() const { return mofPath_; }

  // Replaces whatever is at the MOF file's path by a file created anew (never through a
  // symbolic link, whose target stays untouched), has the compiler load it and waits for it
  // (two minutes at most, scaled by "dev.time_scale_percent"; a compiler still running then
  // is ended), then deletes the file unless "dev.mof_debug" is true. Without a compiler the
  // compile step is skipped.
  void publish(const WmiProperties& properties) const;

 private:
  void compile() const;

  WmiPublishing settings_;
  std::string mofPath_;
};

}  // namespace zentup
