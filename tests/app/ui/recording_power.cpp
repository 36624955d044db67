// The sensor interface library for the power-off tests: the real entry
// points (sensgate/exports.cpp over sensgate_core), with the power control
// replaced by a recorder when the library is loaded, so DRV_ShutdownSystem
// runs its real path and never reaches the machine's power-off. The test
// reads the record through the extra entries below (this copy exports
// them beside the function set).
#include <atomic>

#include "binding.h"
#include "services.h"

namespace {

class RecordingPower final : public platform::PowerControl {
public:
    std::atomic<int> asked{0};
    std::atomic<int> requests{0};
    std::atomic<bool> moduleBoundAtRequest{false};
    std::atomic<bool> accept{true};

    bool MayPowerOff() noexcept override {
        ++asked;
        return true;
    }
    bool RequestPowerOff() noexcept override {
        // Whether the chip module was still loaded: the device must be
        // closed before the power-off is asked for.
        moduleBoundAtRequest = sensgate::Binding().EntryAddress(sensgate::Entry::HW_QueryVoltage) != nullptr;
        ++requests;
        return accept;
    }
};

RecordingPower g_power;

__attribute__((constructor)) void InstallRecorder() { sensgate::SetPowerControlForTesting(&g_power); }

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int CorvaneTestPowerOffRequests() { return g_power.requests; }
__attribute__((visibility("default"))) int CorvaneTestModuleBoundAtPowerOff() { return g_power.moduleBoundAtRequest ? 1 : 0; }
__attribute__((visibility("default"))) void CorvaneTestAcceptPowerOff(int accept) { g_power.accept = accept != 0; }
}
