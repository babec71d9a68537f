/*
 * Finds the scanners and serial ports on the machine and writes them either as indented text or as
 * one pretty-printed JSON document. listMachineDevices takes the vendor ids to search from the
 * stream settings. It takes each profile's link kind and USB-OEM usage, and each model's product
 * id, from the property document, and passes them with the platform's device inventory to
 * listDevices. The two printers only read the resulting DeviceListing, and both show USB ids as
 * four upper-case hexadecimal digits.
 */
#include "app/list_devices.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "channel/hid_discovery.h"
#include "config/errors.h"
#include "config/numbers.h"
#include "platform/device_inventory.h"
#include "protocol/stream_settings_reading.h"
#include "reports/json_text.h"

namespace zentup {

namespace {

constexpr int kListingSchemaVersion = 1;

// Zero-padded upper-case hex: 0x5A1 gives "05A1". A 16-bit value has at most four digits, so five
// bytes with the terminator always hold it.
std::string hex4(std::uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

// Uses the stored length, so embedded NULs survive. Returns empty when the member is absent or is
// not a string, so callers cannot tell those cases from an empty text.
std::string stringMember(const rapidjson::Value& object, const char* name) {
  const auto found = object.FindMember(name);
  if (found == object.MemberEnd() || !found->value.IsString()) return {};
  return std::string(found->value.GetString(), found->value.GetStringLength());
}

// A hexadecimal id of the properties (a profile's Usage, a model's Pid); 0 when it is not one.
std::uint16_t hexSetting(const std::string& text) {
  try {
    // Only the low 16 bits are kept, so a longer hexadecimal text keeps its last four digits:
    // "1ABCD" gives 0xABCD.
    return static_cast<std::uint16_t>(hexFromTextLenient(text) & 0xFFFF);
  } catch (const ConversionError&) {
    return 0;
  }
}

// Returns null when the document is not an object, or when the member is missing or not an object;
// both callers then return an empty list.
const rapidjson::Value* rootObject(const PropertyStore& store, const char* name) {
  const rapidjson::Value& document = store.document();
  if (!document.IsObject()) return nullptr;
  const auto found = document.FindMember(name);
  return found != document.MemberEnd() && found->value.IsObject() ? &found->value : nullptr;
}

// Gives one entry per object member of "Profiles", in the document's member order; other members
// are skipped. Only a profile whose "Interface" is exactly "USB-OEM" gets its "Usage" read, and
// the rest keep ProfileFacts' default usage.
std::vector<ProfileFacts> profileFacts(const PropertyStore& store) {
  std::vector<ProfileFacts> facts;
  const rapidjson::Value* profiles = rootObject(store, "Profiles");
  if (!profiles) return facts;
  for (const auto& profile : profiles->GetObject()) {
    if (!profile.value.IsObject()) continue;
    ProfileFacts fact;
    fact.name.assign(profile.name.GetString(), profile.name.GetStringLength());
    fact.linkKind = stringMember(profile.value, "Interface");
    if (fact.linkKind == "USB-OEM") fact.usage = hexSetting(stringMember(profile.value, "Usage"));
    facts.push_back(std::move(fact));
  }
  return facts;
}

// Models whose "Pid" text does not convert, or converts to zero, are left out, because hexSetting
// gives 0 in both cases.
std::vector<ModelProductId> modelProductIds(const PropertyStore& store) {
  std::vector<ModelProductId> ids;
  const rapidjson::Value* models = rootObject(store, "Models");
  if (!models) return ids;
  for (const auto& model : models->GetObject()) {
    if (!model.value.IsObject()) continue;
    const std::uint16_t productId = hexSetting(stringMember(model.value, "Pid"));
    if (productId != 0) ids.push_back({std::string(model.name.GetString(), model.name.GetStringLength()), productId});
  }
  return ids;
}

// The separator goes only between kept items: {"", "A", "", "B"} with ", " gives "A, B". Input
// that is all empty gives an empty string.
std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!item.empty()) text += (text.empty() ? "" : separator) + item;
  }
  return text;
}

// Manufacturer and product are joined by a blank and quoted only when one of them is present. For
// example, ids 0x05E0 and 0x1200 with product "X" and serial "7" give: USB 05E0:1200 "X", serial
// number 7.
std::string usbText(const platform::UsbDeviceFacts& usb) {
  std::string text = "USB " + hex4(usb.vendorId) + ":" + hex4(usb.productId);
  const std::string name = joined({usb.manufacturer, usb.product}, " ");
  if (!name.empty()) text += " \"" + name + "\"";
  if (!usb.serialNumber.empty()) text += ", serial number " + usb.serialNumber;
  return text;
}

// The three HID roles dereference usage unchecked, so an interface with one of these roles must
// carry a usage.
std::string interfaceText(const ListedInterface& listed) {
  switch (listed.role) {
    case InterfaceRole::Scanner: return "USB-OEM scanner interface, usage " + hex4(*listed.usage);
    case InterfaceRole::Flash: return "USB-OEM flash interface, usage " + hex4(*listed.usage);
    case InterfaceRole::OtherHid: return "HID interface, usage " + hex4(*listed.usage);
    case InterfaceRole::VirtualPort: return "virtual COM port (USB/COM or SC-COM)";
    case InterfaceRole::ServicePort: return "ServicePort";
  }
  return {};
}

std::string namesText(const std::string& listedName, const std::string& description) {
  std::string text;
  if (!listedName.empty()) text += " [" + listedName + "]";
  if (!description.empty()) text += " \"" + description + "\"";
  return text;
}

// Returns empty when no profile fits. Otherwise it starts a new, deeper-indented line that lists
// the profiles and gives a sample command with the first one, adding -c for a non-HID interface:
// profiles A and B on COM3 give "profiles: A, B  (zentup -a A -c COM3)".
std::string howToRun(const ListedInterface& listed) {
  if (listed.profiles.empty()) return {};
  std::string text = "\n        profiles: " + joined(listed.profiles, ", ") + "  (zentup -a " + listed.profiles.front();
  if (!listed.hid) text += " -c " + listed.port;
  return text + ")";
}

// Prints the scanner on a two-space-indented line with its models joined by " or ", then each
// interface on a six-space-indented line.
void printScanner(std::ostream& out, const ListedScanner& scanner) {
  out << "  " << usbText(scanner.usb);
  if (!scanner.models.empty()) out << ", model " << joined(scanner.models, " or ");
  out << '\n';
  for (const ListedInterface& listed : scanner.interfaces) {
    out << "      " << listed.port << "  " << interfaceText(listed) << namesText(listed.listedName, listed.description)
        << howToRun(listed) << '\n';
  }
}

// JSON ----------------------------------------------------------------------------------------

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// Each text is converted through utf8Text first and passed with its length, so the writer always
// receives UTF-8.
void writeText(JsonWriter& writer, const std::string& text) {
  const std::string utf8 = utf8Text(text);
  writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// An empty text is written as null rather than as "".
void writeTextOrNull(JsonWriter& writer, const char* key, const std::string& text) {
  writer.Key(key);
  if (text.empty()) {
    writer.Null();
  } else {
    writeText(writer, text);
  }
}

void writeTexts(JsonWriter& writer, const char* key, const std::vector<std::string>& texts) {
  writer.Key(key);
  writer.StartArray();
  for (const std::string& text : texts) writeText(writer, text);
  writer.EndArray();
}

void writeUsbMembers(JsonWriter& writer, const platform::UsbDeviceFacts& usb) {
  writer.Key("vendorId");
  writeText(writer, hex4(usb.vendorId));
  writer.Key("productId");
  writeText(writer, hex4(usb.productId));
  writeTextOrNull(writer, "serialNumber", usb.serialNumber);
  writeTextOrNull(writer, "manufacturer", usb.manufacturer);
  writeTextOrNull(writer, "product", usb.product);
}

// A HID interface gets its usage and no names; a serial one gets listedName and description and no
// usage. A negative interfaceNumber is written as null.
void writeInterface(JsonWriter& writer, const ListedInterface& listed) {
  writer.StartObject();
  writer.Key("port");
  writeText(writer, listed.port);
  writer.Key("connection");
  writer.String(listed.hid ? "hid" : "serial");
  writer.Key("role");
  writer.String(roleName(listed.role));
  if (listed.hid) {
    writer.Key("usage");
    writeText(writer, hex4(*listed.usage));
  } else {
    writeTextOrNull(writer, "listedName", listed.listedName);
    writeTextOrNull(writer, "description", listed.description);
  }
  writer.Key("interfaceNumber");
  if (listed.interfaceNumber < 0) {
    writer.Null();
  } else {
    writer.Int(listed.interfaceNumber);
  }
  writeTexts(writer, "kinds", listed.kinds);
  writeTexts(writer, "profiles", listed.profiles);
  writer.EndObject();
}

void writeScanner(JsonWriter& writer, const ListedScanner& scanner) {
  writer.StartObject();
  writeUsbMembers(writer, scanner.usb);
  writeTexts(writer, "models", scanner.models);
  writer.Key("interfaces");
  writer.StartArray();
  for (const ListedInterface& listed : scanner.interfaces) writeInterface(writer, listed);
  writer.EndArray();
  writer.EndObject();
}

// usb is null for a port without USB facts, which the text listing shows as "built-in port".
void writeOtherPort(JsonWriter& writer, const OtherSerialPort& other) {
  writer.StartObject();
  writer.Key("port");
  writeText(writer, other.port.port);
  writeTextOrNull(writer, "listedName", other.port.listedName);
  writeTextOrNull(writer, "description", other.port.description);
  writer.Key("usb");
  if (other.usb) {
    writer.StartObject();
    writeUsbMembers(writer, *other.usb);
    writer.EndObject();
  } else {
    writer.Null();
  }
  writer.EndObject();
}

}  // namespace

// searchedVendorIds turns the configured scanner vendor id into the list of ids to search. The
// device inventory is read once here and matched against those ids, the profiles and the models.
DeviceListing listMachineDevices(PropertyStore& store) {
  const std::vector<std::uint16_t> vendorIds = searchedVendorIds(readStreamSettings(store).scannerVendorId);
  return listDevices(platform::readDeviceInventory(), vendorIds, profileFacts(store), modelProductIds(store));
}

// Both headings are always printed, with " none found" or " none" appended when their section is
// empty.
void printDeviceListing(std::ostream& out, const DeviceListing& listing) {
  std::vector<std::string> ids;
  for (const std::uint16_t id : listing.vendorIds) ids.push_back(hex4(id));
  out << "Scanners (USB vendor ids " << joined(ids, ", ") << "):" << (listing.scanners.empty() ? " none found" : "")
      << '\n';
  for (const ListedScanner& scanner : listing.scanners) printScanner(out, scanner);
  out << "Serial ports not identified as a scanner's:" << (listing.otherSerialPorts.empty() ? " none" : "") << '\n';
  for (const OtherSerialPort& other : listing.otherSerialPorts) {
    out << "  " << other.port.port << "  " << (other.usb ? usbText(*other.usb) : std::string("built-in port"))
        << namesText(other.port.listedName, other.port.description) << '\n';
  }
  out.flush();
}

// The whole document is built in memory, then written in one piece, followed by a newline and a
// flush from endl.
void printDeviceListingJson(std::ostream& out, const DeviceListing& listing) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  writer.Key("schemaVersion");
  writer.Int(kListingSchemaVersion);
  writer.Key("vendorIds");
  writer.StartArray();
  for (const std::uint16_t id : listing.vendorIds) writeText(writer, hex4(id));
  writer.EndArray();
  writer.Key("scanners");
  writer.StartArray();
  for (const ListedScanner& scanner : listing.scanners) writeScanner(writer, scanner);
  writer.EndArray();
  writer.Key("otherSerialPorts");
  writer.StartArray();
  for (const OtherSerialPort& other : listing.otherSerialPorts) writeOtherPort(writer, other);
  writer.EndArray();
  writer.EndObject();
  out << buffer.GetString() << std::endl;
}

}  // namespace zentup
