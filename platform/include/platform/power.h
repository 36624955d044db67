// Asking the system for an orderly power-off.
#pragma once

namespace platform {

// The seam in front of the real power-off request. Tests replace it; no
// test, benchmark or demo may ever reach SystemPowerControl().
class PowerControl {
public:
    virtual ~PowerControl() = default;
    // Whether this process may power the machine off (the shutdown privilege).
    virtual bool MayPowerOff() noexcept = 0;
    // Requests an orderly power-off; true when the system accepted it.
    virtual bool RequestPowerOff() noexcept = 0;
};

// The real one: logind over the system bus (CanPowerOff must answer "yes",
// then PowerOff). Never the raw reboot call.
PowerControl &SystemPowerControl() noexcept;

}  // namespace platform
