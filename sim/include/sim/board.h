// The simulated board: a dual-processor mainboard with a PIIX4 or VT82C596
// south bridge and a W83781D/W83782D hardware-monitoring chip, modelled as
// register arrays plus the board's physical state (volts, degrees, rpm).
//
// Everything it shows is chosen by a board profile: plain `key = value`
// lines with `#` comments (the keys are listed in docs/board-profiles.md).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/result.h"
#include "platform/port_bus.h"

namespace sim {

enum class BridgeKind : std::uint8_t { Piix4, Via596, None };

// Where the board's physical state comes from: the profile's own lines, or
// the kernel's hardware monitoring through libsensors (sim/kernel_source.h).
enum class SourceKind : std::uint8_t { Profile, Kernel };

// A parsed board profile. A file profile starts from the built-in healthy
// board (without jitter) and changes what its lines name.
struct Profile {
    // South bridge on PCI bus 0.
    BridgeKind bridge = BridgeKind::Piix4;
    int bridgeDevice = 7;
    std::uint8_t bridgeRevision = 0x10;
    std::uint16_t smbusBase = 0x5000;  // reported with bit 0 set
    std::uint16_t pmBase = 0x400;      // reported with bit 0 set; GPO at pmBase + 0x34
    std::uint32_t gpo = 0;             // initial general-purpose output register

    // Monitoring chip.
    bool chipPresent = true;
    std::uint8_t chipId = 0x30;

    // Physical state: volts.
    double cpu0Vcore = 2.0;
    double cpu1Vcore = 2.0;
    double vinr0 = 1.5;
    double p3_3 = 3.3;
    double p5 = 5.0;
    double p12 = 12.0;
    double n12 = -12.0;
    double n5 = -5.0;
    double vsb5 = 5.0;
    double vbat = 3.0;
    // Degrees Celsius.
    double tempSys = 35.0;
    double tempCpu = 42.5;
    double tempThr = 38.0;
    // Revolutions per minute (0 = stopped) and divisors (1, 2, 4, 8).
    int fanCpu = 4500;
    int fanCha = 4000;
    int fanPwr = 3375;
    int divCpu = 2;
    int divCha = 2;
    int divPwr = 2;

    // Interrupt status registers 0x41/0x42 and the chassis-intrusion latch
    // (which shows as bit 4 of 0x42).
    std::uint8_t status1 = 0;
    std::uint8_t status2 = 0;
    bool chassisOpen = false;

    // Register values the chip starts with (limits); software may change them.
    std::map<std::pair<int, int>, std::uint8_t> initialRegisters;
    // reg.B.R lines: raw register values that override the board state.
    std::map<std::pair<int, int>, std::uint8_t> overrides;

    bool faultRead = false;
    bool faultWrite = false;
    bool jitter = false;

    // source = kernel: the physical state comes from the kernel.
    SourceKind source = SourceKind::Profile;
    // sensor.<input> lines by input key: "<chip>/<feature or label>" or "none".
    std::map<std::string, std::string> sensors;
    // sensors.config: the libsensors configuration file ("" for its default).
    std::string sensorsConfig;
};

// The healthy dual-processor PIIX4 + W83782D board, with a little jitter.
Profile DefaultProfile();
// The profile a text describes, or why not: "<sourceName>:<line>: <what>".
corvane::Result<Profile> ParseProfile(std::string_view text, const std::string &sourceName);
// The largest profile file read.
inline constexpr std::size_t kMaxProfileBytes = 64 * 1024;
// The profile a file describes, or why not: "<path>: the file is a
// directory" (missing, not a regular file, longer than kMaxProfileBytes:
// never waiting on a named pipe or reading a device), "<path>:<line>: a
// NUL byte; ...", or a bad line as above.
corvane::Result<Profile> LoadProfileFile(const std::string &path);

// The board (its ports and registers: catalog/chip_registers.h): PCI configuration mechanism 1 at 0xCF8/0xCFC..0xCFF, the south
// bridge, the general-purpose output register at pm.base+0x34, the
// monitoring chip at 0x295/0x296. Ports nobody answers read 0xFF per byte.
// Not thread-safe: callers serialise their accesses.
class Board final : public platform::PortBus {
public:
    explicit Board(const Profile &profile);

    std::uint32_t In(std::uint16_t port, platform::PortWidth width) noexcept override;
    void Out(std::uint16_t port, platform::PortWidth width, std::uint32_t value) noexcept override;

    // Takes a new profile's physical state (reload); register values software
    // wrote (limits, divisors, bank select) are kept unless the new profile
    // sets them with reg.B.R.
    void Apply(const Profile &profile);

    // Inspection and set-up for tests. Register() shows what a read of the
    // register would give, without jitter. Registers below 0x50 are common
    // to all banks; 0x50..0x5F are banked, as on the chip.
    std::uint8_t Register(int bank, std::uint8_t index) const;
    void SetRegister(int bank, std::uint8_t index, std::uint8_t value);
    std::uint8_t BankSelect() const;             // register 0x4E as it stands
    std::uint32_t GeneralPurposeOutput() const;  // the 32-bit register
    std::uint64_t AccessCount() const;           // number of In/Out calls so far
    bool FailReads() const;                      // fault.read = on
    bool FailWrites() const;                     // fault.write = on
    const Profile &CurrentProfile() const { return profile_; }

private:
    std::uint8_t ByteIn(std::uint16_t port);
    void ByteOut(std::uint16_t port, std::uint8_t value);
    std::uint32_t ConfigRead(std::uint32_t address) const;
    std::uint8_t ReadChip(int bank, std::uint8_t index, bool withJitter) const;
    void WriteChip(int bank, std::uint8_t index, std::uint8_t value);
    std::optional<std::uint8_t> Computed(int bank, std::uint8_t index, bool withJitter) const;
    double Noise(double amplitude, bool withJitter) const;
    bool IsReadingRegister(int bank, std::uint8_t index) const;
    std::uint8_t &Storage(int bank, std::uint8_t index);
    const std::uint8_t &Storage(int bank, std::uint8_t index) const;
    void LoadRegisters(const Profile &profile, bool keepWritten);

    Profile profile_;
    std::uint32_t pciAddress_ = 0;
    std::uint32_t gpo_ = 0;
    std::uint8_t chipIndex_ = 0;
    bool intrusionLatched_ = false;
    std::array<std::uint8_t, 256> common_{};                      // 0x00..0x4F, 0x60..0xFF
    std::array<std::array<std::uint8_t, 16>, 8> banked_{};        // 0x50..0x5F per bank
    std::array<std::array<bool, 256>, 8> written_{};              // software wrote it
    std::uint64_t accesses_ = 0;
    mutable std::minstd_rand random_{20250101u};  // jitter only
};

}  // namespace sim
