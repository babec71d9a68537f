#pragma once
// The identity fields added to a device's Information after its query ("!Mfg", "!Dev",
// "!Mod", "!DevName", "!FWRev"), and the lookups of Information fields that the update
// driver reads.

#include <functional>
#include <string>

#include "config/lookups.h"
#include "config/software_id_map.h"
#include "fields/field_lookup.h"
#include "fields/ihs_types.h"

namespace zentup {

// What the identity fields need to know about the configured models.
struct ModelLookups {
  // Short model name for the model number the scanner reports; empty when none matches.
  std::function<std::string(const std::string& modelNumber)> modelKeyOf;
  // Whether the model's firmware carries a software identifier below 0x1000 (a fixed
  // retail scanner).
  std::function<bool(const std::string& modelKey)> hasLowSoftwareId;
};

// The lookups over the run's properties and software identifier table, which outlive them.
// The model lookup does not echo its not-found message to standard error.
ModelLookups configuredModelLookups(const PropertyStore& store, const SoftwareIdMap& softwareIds,
                                    const ModelSelection& selection);

// Appends the five identity fields to data.results[Information]. The ConversionError of a
// malformed software identifier or model key reaches the caller.
void IHSDataInject(QueryData& data, const std::string& deviceName, const ModelLookups& lookups);
void IHSDataInject(QueryData& data, const std::string& deviceName, const PropertyStore& store,
                   const SoftwareIdMap& softwareIds, const ModelSelection& selection);

// The serial port through which the same physical scanner can be reached, found by the
// serial number the scanner reports ("S"): the port of the USB device whose serial number is
// exactly that, as it is opened (a device path, or COM and its number); empty when none is.
// A serial number shorter than four characters (or none at all) names no scanner safely and
// finds no port.
std::string AssociatedPortFind(const std::string& serialNumber);

}  // namespace zentup
