#include "detection.h"

#include <cstring>

#include "chip_access.h"
#include "chip_lock.h"
#include "module_state.h"

namespace chipmod {

namespace {

constexpr std::uint16_t kNoBridge = 0xFFFF;
constexpr std::int16_t kBridgeFound = 2;

constexpr std::size_t kShortNameCapacity = 11;  // "Intel W78x" and its NUL

void CopyName(char *to, const char *name) noexcept { std::memcpy(to, name, std::strlen(name) + 1); }

// One configuration read: the address latched, then the data port read by
// `read`. One sequence, so no other program's address lands in between.
template <typename Read>
auto ReadConfig(std::uint32_t address, Read read) noexcept {
    const ChipSequence sequence;
    WritePortDword(chip::kPciAddressPort, address);
    return read(chip::kPciDataPort);
}

std::uint16_t ReadConfigWord(std::uint32_t device, std::uint32_t reg) noexcept {
    return ReadConfig(PciConfigAddress(0, device, chip::kPowerFunction, reg), ReadPortWord);
}

bool AcceptedChipId(std::uint16_t id) noexcept {
    for (const std::uint8_t accepted : chip::kAcceptedChipIds)
        if (id == accepted) return true;
    return false;
}

}  // namespace

std::uint16_t DetectHostBridge(HardwareInfo &info) noexcept {
    for (std::uint32_t device = 0; device < 32; ++device) {
        const std::uint32_t ids = ReadConfig(PciConfigAddress(0, device, 0, 0), ReadPortDword);

        std::uint32_t smbusRegister = 0;
        if (ids == chip::kVia596Id) {
            const std::uint8_t revision = ReadConfig(
                PciConfigAddress(0, device, chip::kPowerFunction, chip::kRevisionRegister),
                ReadPortByte);
            smbusRegister = chip::SmbusBaseRegister(true, revision);
            CopyName(info.BusName, "Via W78x");
        } else if (ids == chip::kPiix4Id) {
            smbusRegister = chip::SmbusBaseRegister(false, 0);
            CopyName(info.BusName, "Intel W78x");
        } else {
            continue;
        }

        info.SmbusBase = static_cast<std::uint16_t>(ReadConfigWord(device, smbusRegister) & ~1u);
        info.BridgeType = kBridgeFound;
        const auto pmBase = static_cast<std::uint16_t>(
            ReadConfigWord(chip::kPowerManagementDevice, chip::kPowerManagementBaseRegister) & ~1u);
        State().generalPurposeOutputPort =
            static_cast<std::uint16_t>(pmBase + chip::kGeneralPurposeOutputOffset);
        return info.SmbusBase;
    }
    info.BridgeType = 0;
    info.ChipId = 0;
    info.SmbusBase = kNoBridge;
    SetErrorCode(SENSOR_ERR_NO_BRIDGE);
    return info.SmbusBase;
}

std::int32_t Initial(HardwareInfo *info) noexcept {
    if (info == nullptr) return 0;
    if (DetectHostBridge(*info) == kNoBridge) return 0;
    const std::uint16_t id = ReadChipId();
    info->ChipId = static_cast<std::int32_t>(static_cast<std::uint32_t>(id));
    if (!AcceptedChipId(id)) {
        SetErrorCode(SENSOR_ERR_CHIP_ID);
        return 0;
    }
    return 1;
}

std::int32_t InitialB(HardwareInfoB *info) noexcept {
    if (info == nullptr || info->BusName == nullptr) return 0;
    HardwareInfo own{};
    if (Initial(&own) == 0) return 0;
    info->BridgeType = own.BridgeType;
    info->SmbusBase = own.SmbusBase;
    info->ChipId = own.ChipId;
    static_assert(sizeof "Intel W78x" == kShortNameCapacity);
    std::memcpy(info->BusName, own.BusName, std::strlen(own.BusName) + 1);
    return 1;
}

}  // namespace chipmod
