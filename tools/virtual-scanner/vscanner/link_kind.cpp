/*
 * Maps link kinds to and from their interface names through one shared table, and sorts kinds by
 * the transport that carries them.
 */
#include "vscanner/link_kind.h"

#include <array>
#include <utility>

namespace zentup::vscanner {
namespace {

constexpr std::array<std::pair<LinkKind, const char*>, 6> kNames{{
    {LinkKind::Rs232, "RS-232"},
    {LinkKind::UsbCom, "USB/COM"},
    {LinkKind::SingleCable, "SC/RS-232"},
    {LinkKind::UsbOem, "USB-OEM"},
    {LinkKind::SingleCableCom, "SC-COM"},
    {LinkKind::ServicePort, "SERVICEPORT"},
}};

}  // namespace

std::string linkKindName(LinkKind kind) {
  for (const auto& [each, name] : kNames) {
    if (each == kind) return name;
  }
  // Gives an empty text for a kind missing from the table.
  return "";
}

std::optional<LinkKind> linkKindFromName(const std::string& name) {
  for (const auto& [kind, each] : kNames) {
    // The comparison is exact and case-sensitive, so "sc-com" is not recognised.
    if (name == each) return kind;
  }
  return std::nullopt;
}

// Every kind except USB-OEM counts as serial, including ServicePort.
bool isSerialLink(LinkKind kind) { return kind != LinkKind::UsbOem; }

bool isSingleCableLink(LinkKind kind) {
  return kind == LinkKind::SingleCable || kind == LinkKind::SingleCableCom;
}

}  // namespace zentup::vscanner
