// Finding the south bridge on PCI bus 0 and recognising the monitoring chip.
#pragma once

#include <cstdint>

#include "sensor_api.h"

namespace chipmod {

// The configuration address of PCI configuration mechanism 1.
constexpr std::uint32_t PciConfigAddress(std::uint32_t bus, std::uint32_t device,
                                         std::uint32_t function, std::uint32_t reg) noexcept {
    return 0x80000000u | ((bus & 0xFFu) << 16) | ((device & 0x1Fu) << 11) |
           ((function & 0x7u) << 8) | (reg & 0xFCu);
}

// Scans devices 0..31 of bus 0 for a supported south bridge; the first one
// found fills the record (BridgeType, SmbusBase, BusName) and sets the
// general-purpose output port. With none: BridgeType 0, ChipId 0, SmbusBase
// 0xFFFF, BusName untouched, error code 6. Returns SmbusBase.
std::uint16_t DetectHostBridge(HardwareInfo &info) noexcept;

// HW_Initial: 1 when a supported bridge and an accepted chip were found.
// A null record is refused (0) without touching anything.
std::int32_t Initial(HardwareInfo *info) noexcept;

// HWB_Initial: as Initial, writing the caller's record and name buffer only
// on success. A null record or name buffer is refused (0) untouched.
std::int32_t InitialB(HardwareInfoB *info) noexcept;

}  // namespace chipmod
