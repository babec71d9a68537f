/*
 * Adds the identity fields to a query's Information results and finds the service port of a
 * scanner by its serial number. IHSDataInject reads the model ("M") and firmware ("A") fields that
 * the Information query already parsed, so it must run after that query. The model lookups come
 * ready-made or from configuredModelLookups, which works over the run's property store and
 * software identifier table.
 */
#include "ihs/identity.h"

#include "config/property_store.h"
#include "config/software_id_map.h"
#include "platform/usb_sysfs.h"

namespace zentup {

namespace {

inline constexpr const char* kHandheldScanner = "Handheld Scanner";
inline constexpr const char* kFixedRetailScanner = "Fixed Retail Scanner";
// Shorter serial numbers could belong to any device; firmware must not go to a stranger.
inline constexpr std::size_t kShortestSerialNumber = 4;

// An identity field shows the table entry's name and value when the table knows its key;
// the raw value always keeps what was injected.
void addIdentityField(QueryData& data, const std::string& key, const std::string& value) {
  IHSField field;
  field.key = key;
  field.rawValue = value;
  field.displayValue = value;
  const ParserTable& table = data.parserTables[Information];
  const auto entry = table.find(key);
  if (entry != table.end()) {
    field.name = entry->second.name;
    // The table's default value replaces the injected one for display, while rawValue keeps the
    // injected text.
    field.displayValue = entry->second.value;
  }
  data.results[Information][key].push_back(std::move(field));
}

}  // namespace

ModelLookups configuredModelLookups(const PropertyStore& store, const SoftwareIdMap& softwareIds,
                                    const ModelSelection& selection) {
  ModelLookups lookups;
  // The lambdas hold the store and the table by reference, so the lookups must not be used after
  // either is gone; the selection is copied.
  lookups.modelKeyOf = [&store, selection](const std::string& modelNumber) {
    return findModelByModelNumber(store, modelNumber, false, selection);
  };
  lookups.hasLowSoftwareId = [&softwareIds](const std::string& modelKey) {
    return softwareIds.hasLowSoftwareId(modelKey);
  };
  return lookups;
}

void IHSDataInject(QueryData& data, const std::string& deviceName, const ModelLookups& lookups) {
  addIdentityField(data, "!Mfg", "");
  std::string deviceClass = kHandheldScanner;
  std::string modelKey;
  const std::string model = fieldGet(data, "M");
  // Without a model number the model key stays empty and the class stays handheld; with one, a
  // model whose software identifier is low makes it a fixed retail scanner.
  if (!model.empty()) {
    modelKey = lookups.modelKeyOf(model);
    if (lookups.hasLowSoftwareId(modelKey)) deviceClass = kFixedRetailScanner;
  }
  addIdentityField(data, "!Dev", deviceClass);
  addIdentityField(data, "!Mod", modelKey);
  addIdentityField(data, "!DevName", deviceName);
  addIdentityField(data, "!FWRev", fieldGet(data, "A"));
}

void IHSDataInject(QueryData& data, const std::string& deviceName, const PropertyStore& store,
                   const SoftwareIdMap& softwareIds, const ModelSelection& selection) {
  IHSDataInject(data, deviceName, configuredModelLookups(store, softwareIds, selection));
}

std::string AssociatedPortFind(const std::string& serialNumber) {
  if (serialNumber.size() < kShortestSerialNumber) return {};
  return platform::servicePortOfUsbDevice(serialNumber);
}

}  // namespace zentup
