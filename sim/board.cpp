// The simulated board: PCI configuration space, south bridge,
// general-purpose output register and the hardware-monitoring chip.
#include "sim/board.h"

#include <algorithm>
#include <cmath>

#include "catalog/inputs.h"
#include "conversions.h"
#include "physical_state.h"

namespace sim {
namespace {

using chip::IsBanked;
using platform::PortWidth;

constexpr std::uint32_t kProcessorSwitch = 1u << chip::kProcessorSwitchBit;

int Width(PortWidth width) { return static_cast<int>(width); }

// Registers below 0x50 and above 0x5F are the same in every bank.
std::pair<int, int> Key(int bank, std::uint8_t index) {
    return {IsBanked(index) ? (bank & 7) : 0, index};
}

std::uint8_t DivisorBits(int divisor) {
    switch (divisor) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return 3;
    }
}

}  // namespace

Board::Board(const Profile &profile) : profile_(profile), gpo_(profile.gpo) {
    intrusionLatched_ = profile.chassisOpen;
    LoadRegisters(profile, false);
}

void Board::Apply(const Profile &profile) {
    const Profile previous = profile_;
    profile_ = profile;
    if (profile.gpo != previous.gpo) gpo_ = profile.gpo;
    if (profile.chassisOpen != previous.chassisOpen) intrusionLatched_ = profile.chassisOpen;
    LoadRegisters(profile, true);
}

void Board::LoadRegisters(const Profile &profile, bool keepWritten) {
    auto load = [&](int bank, std::uint8_t index, std::uint8_t value) {
        const auto [b, i] = Key(bank, index);
        if (keepWritten && written_[b][i]) return;
        Storage(b, index) = value;
    };
    for (int bank = 0; bank < 8; ++bank) {
        for (int index = 0; index < 256; ++index) {
            const auto i = static_cast<std::uint8_t>(index);
            if (!IsBanked(i) && bank != 0) continue;
            load(bank, i, 0);
        }
    }
    load(0, chip::kBankSelectRegister, chip::kBankSelectPowerOn);
    // Each fan's divisor bits in its divisor register.
    std::array<std::uint8_t, 256> divisors{};
    for (const catalog::InputRow &input : catalog::kInputs) {
        if (input.kind != catalog::Kind::Fan) continue;
        const InputRegisters at = RegistersOf(input);
        divisors[at.divisorRegister] = static_cast<std::uint8_t>(
            divisors[at.divisorRegister] |
            DivisorBits(profile.*PhysicalOf(input.id).divisor) << at.divisorShift);
    }
    load(0, chip::kFanDivisor12, divisors[chip::kFanDivisor12]);
    load(0, chip::kFanDivisor3, divisors[chip::kFanDivisor3]);
    for (const auto &[key, value] : profile.initialRegisters) {
        load(key.first, static_cast<std::uint8_t>(key.second), value);
    }
    // reg.B.R lines win over everything, including what software wrote.
    for (const auto &[key, value] : profile.overrides) {
        const auto i = static_cast<std::uint8_t>(key.second);
        const auto [b, n] = Key(key.first, i);
        Storage(b, i) = value;
        written_[b][n] = false;
    }
}

std::uint8_t &Board::Storage(int bank, std::uint8_t index) {
    if (IsBanked(index)) return banked_[bank & 7][index - 0x50];
    return common_[index];
}

const std::uint8_t &Board::Storage(int bank, std::uint8_t index) const {
    if (IsBanked(index)) return banked_[bank & 7][index - 0x50];
    return common_[index];
}

// ---- ports ----------------------------------------------------------------

std::uint32_t Board::In(std::uint16_t port, PortWidth width) noexcept {
    ++accesses_;
    if (port == chip::kPciAddressPort && width == PortWidth::Dword) return pciAddress_;
    const int n = Width(width);
    if (port >= chip::kPciDataPort && port + n - 1 <= chip::kPciDataPort + 3) {
        const std::uint32_t dword = ConfigRead(pciAddress_);
        const int shift = 8 * (port - chip::kPciDataPort);
        const std::uint32_t mask = n == 4 ? 0xFFFFFFFFu : ((1u << (8 * n)) - 1u);
        return (dword >> shift) & mask;
    }
    std::uint32_t value = 0;
    for (int k = 0; k < n; ++k) {
        value |= static_cast<std::uint32_t>(ByteIn(static_cast<std::uint16_t>(port + k)))
                 << (8 * k);
    }
    return value;
}

void Board::Out(std::uint16_t port, PortWidth width, std::uint32_t value) noexcept {
    ++accesses_;
    if (port >= chip::kPciAddressPort && port <= chip::kPciAddressPort + 3) {
        // Only a full dword write at 0xCF8 sets the address latch.
        if (port == chip::kPciAddressPort && width == PortWidth::Dword) pciAddress_ = value;
        return;
    }
    if (port >= chip::kPciDataPort && port <= chip::kPciDataPort + 3) return;  // bridge registers read-only
    for (int k = 0; k < Width(width); ++k) {
        ByteOut(static_cast<std::uint16_t>(port + k),
                static_cast<std::uint8_t>((value >> (8 * k)) & 0xFF));
    }
}

std::uint8_t Board::ByteIn(std::uint16_t port) {
    if (port >= chip::kPciDataPort && port <= chip::kPciDataPort + 3) {
        return static_cast<std::uint8_t>(ConfigRead(pciAddress_) >> (8 * (port - chip::kPciDataPort)));
    }
    if (port == chip::kIndexPort || port == chip::kDataPort) {
        if (!profile_.chipPresent) return 0xFF;
        if (port == chip::kIndexPort) return chipIndex_;
        return ReadChip(BankSelect() & 7, chipIndex_, true);
    }
    if (profile_.bridge != BridgeKind::None) {
        const int gpoPort = profile_.pmBase + chip::kGeneralPurposeOutputOffset;
        if (port >= gpoPort && port < gpoPort + 4) {
            return static_cast<std::uint8_t>(gpo_ >> (8 * (port - gpoPort)));
        }
    }
    return 0xFF;
}

void Board::ByteOut(std::uint16_t port, std::uint8_t value) {
    if (port == chip::kIndexPort || port == chip::kDataPort) {
        if (!profile_.chipPresent) return;
        if (port == chip::kIndexPort) {
            chipIndex_ = value;
        } else {
            WriteChip(BankSelect() & 7, chipIndex_, value);
        }
        return;
    }
    if (profile_.bridge != BridgeKind::None) {
        const int gpoPort = profile_.pmBase + chip::kGeneralPurposeOutputOffset;
        if (port >= gpoPort && port < gpoPort + 4) {
            const int shift = 8 * (port - gpoPort);
            gpo_ = (gpo_ & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(value) << shift);
        }
    }
}

// PCI configuration mechanism 1: enable bit 31, bus 23..16, device 15..11,
// function 10..8, register 7..2.
std::uint32_t Board::ConfigRead(std::uint32_t address) const {
    constexpr std::uint32_t kNothing = 0xFFFFFFFF;
    if ((address & 0x80000000u) == 0) return kNothing;
    const auto bus = (address >> 16) & 0xFF;
    const auto device = static_cast<int>((address >> 11) & 0x1F);
    const auto function = (address >> 8) & 7;
    const auto reg = static_cast<std::uint8_t>(address & 0xFC);
    if (bus != 0 || profile_.bridge == BridgeKind::None) return kNothing;

    const bool via = profile_.bridge == BridgeKind::Via596;
    const std::uint32_t pmBase = static_cast<std::uint32_t>(profile_.pmBase) | 1u;
    if (device == profile_.bridgeDevice) {
        if (function == 0) {
            if (reg == 0x00) return via ? chip::kVia596Id : chip::kPiix4Id;
            if (reg == 0x08) return 0x06010000u | profile_.bridgeRevision;  // ISA bridge
            return 0;
        }
        if (function == chip::kPowerFunction) {
            const std::uint8_t smbusRegister = chip::SmbusBaseRegister(via, profile_.bridgeRevision);
            if (reg == 0x00) return via ? chip::kVia596PowerId : chip::kPiix4PowerId;
            if (reg == 0x08) return 0x06800000u | profile_.bridgeRevision;
            if (reg == smbusRegister) return static_cast<std::uint32_t>(profile_.smbusBase) | 1u;
            if (reg == chip::kPowerManagementBaseRegister) return pmBase;
            return 0;
        }
        return kNothing;
    }
    // The power-management block is wired to device 7, function 3 on these
    // boards whichever device number the bridge itself answers at.
    if (device == static_cast<int>(chip::kPowerManagementDevice) && function == chip::kPowerFunction &&
        reg == chip::kPowerManagementBaseRegister) {
        return pmBase;
    }
    return kNothing;
}

// ---- the monitoring chip ----------------------------------------------------

double Board::Noise(double amplitude, bool withJitter) const {
    if (!withJitter || !profile_.jitter) return 0.0;
    std::uniform_real_distribution<double> spread(-amplitude, amplitude);
    return spread(random_);
}

namespace {

// The input whose reading a register of the chip shows (a half-degree
// temperature's second byte included), or nullptr. Both processors' core
// voltages are on one input: the one the processor switch selects.
const catalog::InputRow *InputReadAt(int bank, std::uint8_t index, bool secondProcessor) {
    for (const catalog::InputRow &input : catalog::kInputs) {
        if (input.kind == catalog::Kind::Intrusion) continue;
        const chip::Register at = RegistersOf(input).reading;
        const bool half = RegistersOf(input).halfDegrees && index == at.index + 1;
        if (index != at.index && !half) continue;
        if (IsBanked(index) && at.bank != (bank & 7)) continue;
        if (input.processor >= 0 && input.kind == catalog::Kind::Voltage &&
            input.processor != (secondProcessor ? 1 : 0))
            continue;
        return &input;
    }
    return nullptr;
}

}  // namespace

bool Board::IsReadingRegister(int bank, std::uint8_t index) const {
    if (index == chip::kInterruptStatus1 || index == chip::kInterruptStatus2) return true;
    if (index == chip::kChipIdRegister && (bank & 7) == 0) return true;
    return InputReadAt(bank, index, false) != nullptr;
}

// The value of a reading register from the board's physical state: the
// inverse of the chip module's conversions. nullopt for storage registers.
std::optional<std::uint8_t> Board::Computed(int bank, std::uint8_t index,
                                            bool withJitter) const {
    if (!IsReadingRegister(bank, index)) return std::nullopt;
    const auto key = Key(bank, index);
    if (auto it = profile_.overrides.find(key); it != profile_.overrides.end()) return it->second;

    const Profile &p = profile_;
    if (index == chip::kInterruptStatus1) return p.status1;
    if (index == chip::kInterruptStatus2) {
        return static_cast<std::uint8_t>(p.status2 |
                                         (intrusionLatched_ ? chip::kChassisIntrusionStatus : 0));
    }
    if (index == chip::kChipIdRegister) return p.chipId;

    const catalog::InputRow &input = *InputReadAt(bank, index, (gpo_ & kProcessorSwitch) != 0);
    const InputRegisters at = RegistersOf(input);
    const PhysicalField &field = PhysicalOf(input.id);
    switch (input.kind) {
    case catalog::Kind::Voltage: {
        const double volts = p.*field.value;
        if (IsNegative(at.scale)) {
            const float beta = Beta(at.scale);
            return VoltsToNegative(volts + Noise(0.6 * kStep / (1.0 - beta), withJitter), beta);
        }
        const double scale = LinearScale(at.scale);
        if (volts == 0.0) return 0;
        return VoltsToLinear(volts + Noise(0.6 * kStep * scale, withJitter), scale);
    }
    case catalog::Kind::Temperature: {
        const double celsius = p.*field.value + Noise(0.5, withJitter);
        if (!at.halfDegrees) return WholeDegrees(celsius);
        const double t = HalfDegrees(celsius);
        return index == at.reading.index ? HalfDegreesHigh(t) : HalfDegreesLow(t);
    }
    case catalog::Kind::Fan: {
        const int rpm = p.*field.rpm;
        const int divisor = 1 << ((Storage(0, at.divisorRegister) >> at.divisorShift) & 3);
        if (rpm <= 0) return kFanStopped;
        return RpmToCount(rpm + Noise(0.01 * rpm, withJitter), divisor);
    }
    case catalog::Kind::Intrusion: break;
    }
    return std::nullopt;
}

std::uint8_t Board::ReadChip(int bank, std::uint8_t index, bool withJitter) const {
    if (auto value = Computed(bank, index, withJitter)) return *value;
    return Storage(bank, index);
}

void Board::WriteChip(int bank, std::uint8_t index, std::uint8_t value) {
    // Reading registers are refreshed by the converter; a write is lost.
    if (IsReadingRegister(bank, index)) return;
    const auto [b, i] = Key(bank, index);
    if (index == chip::kChassisRegister) {
        // Writing bit 7 clears the intrusion latch; the bit clears itself.
        if ((value & chip::kChassisClear) != 0) intrusionLatched_ = false;
        value = static_cast<std::uint8_t>(value & ~chip::kChassisClear);
    }
    Storage(b, index) = value;
    written_[b][i] = true;
}

// ---- inspection --------------------------------------------------------------

std::uint8_t Board::Register(int bank, std::uint8_t index) const {
    return ReadChip(bank, index, false);
}

void Board::SetRegister(int bank, std::uint8_t index, std::uint8_t value) {
    const auto key = Key(bank, index);
    if (IsReadingRegister(bank, index)) {
        profile_.overrides[key] = value;
    } else {
        Storage(key.first, index) = value;
    }
}

std::uint8_t Board::BankSelect() const { return Storage(0, chip::kBankSelectRegister); }
std::uint32_t Board::GeneralPurposeOutput() const { return gpo_; }
std::uint64_t Board::AccessCount() const { return accesses_; }
bool Board::FailReads() const { return profile_.faultRead; }
bool Board::FailWrites() const { return profile_.faultWrite; }

}  // namespace sim
