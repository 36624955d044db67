// The kernel source of the board model on Windows: there is none. The
// kernel's sensors are read through libsensors, which Windows has not, so
// the driver never finds a chip of its own accord and refuses a profile
// with source = kernel at start, naming why.
#include "sim/kernel_source.h"

namespace sim {

struct KernelSource::State {};

KernelSource::KernelSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
KernelSource::~KernelSource() = default;

std::unique_ptr<KernelSource> KernelSource::OpenFamilyChip(Sink) { return nullptr; }

corvane::Result<std::unique_ptr<KernelSource>> KernelSource::Open(const Profile &, const std::string &,
                                                                  Sink) {
    return corvane::Fail(
        "source = kernel: the kernel's sensors are read through libsensors, which this "
        "Windows driver has not");
}

corvane::Result<std::unique_ptr<KernelSource>> KernelSource::Start(const Profile *, const std::string &,
                                                                   Sink) {
    return std::unique_ptr<KernelSource>();
}

// No KernelSource is ever made, so nothing below is reached.
KernelReadings KernelSource::Read() { return {}; }
bool KernelSource::ChipMode() const { return false; }
std::string KernelSource::Chips() const { return {}; }
std::vector<ChipDirectory> KernelSource::Directories() const { return {}; }
std::vector<InputSource> KernelSource::Sources() const { return {}; }

}  // namespace sim
