// The simulated board: PCI configuration space, south bridge,
// general-purpose output register and the hardware-monitoring chip.
#include "sim/board.h"

#include <algorithm>
#include <cmath>

#include "conversions.h"

namespace sim {
namespace {

using platform::PortWidth;

constexpr std::uint32_t kPiix4Id = 0x71108086;         // function 0, register 0
constexpr std::uint32_t kPiix4PowerId = 0x71138086;    // function 3, register 0
constexpr std::uint32_t kVia596Id = 0x05961106;
constexpr std::uint32_t kVia596PowerId = 0x30501106;
constexpr int kPowerManagementDevice = 7;               // boards wire the pm base here
constexpr std::uint8_t kPowerManagementBaseRegister = 0x40;

constexpr std::uint8_t kBankSelect = 0x4E;
constexpr std::uint8_t kBankSelectPowerOn = 0x80;
constexpr std::uint8_t kChipId = 0x58;
constexpr std::uint8_t kStatus1 = 0x41;
constexpr std::uint8_t kStatus2 = 0x42;
constexpr std::uint8_t kChassis = 0x46;
constexpr std::uint8_t kChassisClear = 0x80;
constexpr std::uint8_t kChassisIntrusionStatus = 0x10;  // bit 4 of 0x42
constexpr std::uint8_t kFanDivisor12 = 0x47;
constexpr std::uint8_t kFanDivisor3 = 0x4B;

int Width(PortWidth width) { return static_cast<int>(width); }

bool IsBanked(std::uint8_t index) { return index >= 0x50 && index <= 0x5F; }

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
    load(0, kBankSelect, kBankSelectPowerOn);
    load(0, kFanDivisor12,
         static_cast<std::uint8_t>(DivisorBits(profile.divCha) << 6 |
                                   DivisorBits(profile.divCpu) << 4));
    load(0, kFanDivisor3, static_cast<std::uint8_t>(DivisorBits(profile.divPwr) << 6));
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
    if (port == kPciAddressPort && width == PortWidth::Dword) return pciAddress_;
    const int n = Width(width);
    if (port >= kPciDataPort && port + n - 1 <= kPciDataPort + 3) {
        const std::uint32_t dword = ConfigRead(pciAddress_);
        const int shift = 8 * (port - kPciDataPort);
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
    if (port >= kPciAddressPort && port <= kPciAddressPort + 3) {
        // Only a full dword write at 0xCF8 sets the address latch.
        if (port == kPciAddressPort && width == PortWidth::Dword) pciAddress_ = value;
        return;
    }
    if (port >= kPciDataPort && port <= kPciDataPort + 3) return;  // bridge registers read-only
    for (int k = 0; k < Width(width); ++k) {
        ByteOut(static_cast<std::uint16_t>(port + k),
                static_cast<std::uint8_t>((value >> (8 * k)) & 0xFF));
    }
}

std::uint8_t Board::ByteIn(std::uint16_t port) {
    if (port >= kPciDataPort && port <= kPciDataPort + 3) {
        return static_cast<std::uint8_t>(ConfigRead(pciAddress_) >> (8 * (port - kPciDataPort)));
    }
    if (port == kChipIndexPort || port == kChipDataPort) {
        if (!profile_.chipPresent) return 0xFF;
        if (port == kChipIndexPort) return chipIndex_;
        return ReadChip(BankSelect() & 7, chipIndex_, true);
    }
    if (profile_.bridge != BridgeKind::None) {
        const int gpoPort = profile_.pmBase + kGeneralPurposeOutputOffset;
        if (port >= gpoPort && port < gpoPort + 4) {
            return static_cast<std::uint8_t>(gpo_ >> (8 * (port - gpoPort)));
        }
    }
    return 0xFF;
}

void Board::ByteOut(std::uint16_t port, std::uint8_t value) {
    if (port == kChipIndexPort || port == kChipDataPort) {
        if (!profile_.chipPresent) return;
        if (port == kChipIndexPort) {
            chipIndex_ = value;
        } else {
            WriteChip(BankSelect() & 7, chipIndex_, value);
        }
        return;
    }
    if (profile_.bridge != BridgeKind::None) {
        const int gpoPort = profile_.pmBase + kGeneralPurposeOutputOffset;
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
            if (reg == 0x00) return via ? kVia596Id : kPiix4Id;
            if (reg == 0x08) return 0x06010000u | profile_.bridgeRevision;  // ISA bridge
            return 0;
        }
        if (function == 3) {
            const std::uint8_t smbusRegister =
                via && profile_.bridgeRevision < 0x10 ? 0x80 : 0x90;
            if (reg == 0x00) return via ? kVia596PowerId : kPiix4PowerId;
            if (reg == 0x08) return 0x06800000u | profile_.bridgeRevision;
            if (reg == smbusRegister) return static_cast<std::uint32_t>(profile_.smbusBase) | 1u;
            if (reg == kPowerManagementBaseRegister) return pmBase;
            return 0;
        }
        return kNothing;
    }
    // The power-management block is wired to device 7, function 3 on these
    // boards whichever device number the bridge itself answers at.
    if (device == kPowerManagementDevice && function == 3 &&
        reg == kPowerManagementBaseRegister) {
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

bool Board::IsReadingRegister(int bank, std::uint8_t index) const {
    if (index >= 0x20 && index <= 0x2A) return true;
    if (index == kStatus1 || index == kStatus2) return true;
    if (!IsBanked(index)) return false;
    switch (bank & 7) {
    case 0: return index == kChipId;
    case 1:
    case 2: return index == 0x50 || index == 0x51;
    case 5: return index == 0x50 || index == 0x51;
    default: return false;
    }
}

// The value of a reading register from the board's physical state: the
// inverse of the chip module's conversions. nullopt for storage registers.
std::optional<std::uint8_t> Board::Computed(int bank, std::uint8_t index,
                                            bool withJitter) const {
    if (!IsReadingRegister(bank, index)) return std::nullopt;
    const auto key = Key(bank, index);
    if (auto it = profile_.overrides.find(key); it != profile_.overrides.end()) return it->second;

    const Profile &p = profile_;
    auto linear = [&](double volts, double scale) -> std::uint8_t {
        if (volts == 0.0) return 0;
        return VoltsToLinear(volts + Noise(0.6 * kStep * scale, withJitter), scale);
    };
    auto negative = [&](double volts, float beta) -> std::uint8_t {
        return VoltsToNegative(volts + Noise(0.6 * kStep / (1.0 - beta), withJitter), beta);
    };
    auto fan = [&](int rpm, std::uint8_t divisorRegister, int shift) -> std::uint8_t {
        const int divisor = 1 << ((Storage(0, divisorRegister) >> shift) & 3);
        if (rpm <= 0) return kFanStopped;
        return RpmToCount(rpm + Noise(0.01 * rpm, withJitter), divisor);
    };
    auto whole = [&](double celsius) { return WholeDegrees(celsius + Noise(0.5, withJitter)); };

    if (index < 0x50 || !IsBanked(index)) {
        switch (index) {
        case 0x20:
            return linear((gpo_ & kProcessorSwitchBit) != 0 ? p.cpu1Vcore : p.cpu0Vcore, 1.0);
        case 0x21: return linear(p.vinr0, 1.0);
        case 0x22: return linear(p.p3_3, 1.0);
        case 0x23: return linear(p.p5, kScaleP5);
        case 0x24: return linear(p.p12, kScaleP12);
        case 0x25: return negative(p.n12, kBetaN12);
        case 0x26: return negative(p.n5, kBetaN5);
        case 0x27: return whole(p.tempSys);
        case 0x28: return fan(p.fanCpu, kFanDivisor12, 4);
        case 0x29: return fan(p.fanCha, kFanDivisor12, 6);
        case 0x2A: return fan(p.fanPwr, kFanDivisor3, 6);
        case kStatus1: return p.status1;
        case kStatus2:
            return static_cast<std::uint8_t>(p.status2 |
                                             (intrusionLatched_ ? kChassisIntrusionStatus : 0));
        default: return std::nullopt;
        }
    }
    switch (bank & 7) {
    case 0: return p.chipId;
    case 1:
    case 2: {
        const double celsius = (bank & 7) == 1 ? p.tempCpu : p.tempThr;
        const double t = HalfDegrees(celsius + Noise(0.5, withJitter));
        return index == 0x50 ? HalfDegreesHigh(t) : HalfDegreesLow(t);
    }
    case 5:
        if (index == 0x50) return linear(p.vsb5, kScale5VSB);
        return linear(p.vbat, 1.0);
    default: return std::nullopt;
    }
}

std::uint8_t Board::ReadChip(int bank, std::uint8_t index, bool withJitter) const {
    if (auto value = Computed(bank, index, withJitter)) return *value;
    return Storage(bank, index);
}

void Board::WriteChip(int bank, std::uint8_t index, std::uint8_t value) {
    // Reading registers are refreshed by the converter; a write is lost.
    if (IsReadingRegister(bank, index)) return;
    const auto [b, i] = Key(bank, index);
    if (index == kChassis) {
        // Writing bit 7 clears the intrusion latch; the bit clears itself.
        if ((value & kChassisClear) != 0) intrusionLatched_ = false;
        value = static_cast<std::uint8_t>(value & ~kChassisClear);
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

std::uint8_t Board::BankSelect() const { return Storage(0, kBankSelect); }
std::uint32_t Board::GeneralPurposeOutput() const { return gpo_; }
std::uint64_t Board::AccessCount() const { return accesses_; }
bool Board::FailReads() const { return profile_.faultRead; }
bool Board::FailWrites() const { return profile_.faultWrite; }

}  // namespace sim
