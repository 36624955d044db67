#include "image.h"

#include <cstring>
#include <utility>

#include "genport/request.h"

namespace genport_sim {
namespace {

constexpr std::int32_t kErrorFileNotFound = 2;
constexpr std::int32_t kErrorInvalidData = 13;
constexpr std::uint32_t kPortFieldLength = 4;

std::uint32_t LittleEndian32(const unsigned char *bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Each operation of the request format: its code, width, direction and lengths.
struct Operation {
    std::uint32_t code;
    platform::PortWidth width;
    bool write;
    std::uint32_t inputLength;
    std::uint32_t outputLength;
};

constexpr Operation kOperations[] = {
    {GENPORT_READ_BYTE, platform::PortWidth::Byte, false, 4, 1},
    {GENPORT_READ_WORD, platform::PortWidth::Word, false, 4, 2},
    {GENPORT_READ_DWORD, platform::PortWidth::Dword, false, 4, 4},
    {GENPORT_WRITE_BYTE, platform::PortWidth::Byte, true, 5, 0},
    {GENPORT_WRITE_DWORD, platform::PortWidth::Dword, true, 8, 0},
};

}  // namespace

Image::Image(Clock clock, Sink sink) : clock_(std::move(clock)), sink_(std::move(sink)) {}

std::int32_t Image::Start(const std::string &profilePath) {
    Stop();
    if (profilePath.empty()) {
        profile_ = sim::DefaultProfile();
        kernel_ = sim::KernelSource::OpenFamilyChip(KernelSink());
        board_.emplace(CurrentState());
        return 0;
    }
    const FileStamp stamp = StampOf(profilePath);
    auto profile = sim::LoadProfileFile(profilePath);
    if (!profile) {
        sink_("GenPort.sys: board profile " + profile.error());
        return stamp.exists ? kErrorInvalidData : kErrorFileNotFound;
    }
    std::string error;
    if (!OpenSource(*profile, profilePath, &error)) {
        sink_("GenPort.sys: board profile " + profilePath + ": " + error);
        return kErrorInvalidData;
    }
    profile_ = *profile;
    board_.emplace(CurrentState());
    path_ = profilePath;
    stamp_ = stamp;
    lastCheckMs_ = clock_();
    return 0;
}

void Image::Stop() {
    board_.reset();
    kernel_.reset();
    sourceLost_.clear();
    profile_ = {};
    path_.clear();
    stamp_ = {};
    lastCheckMs_ = 0;
    failedRequests_ = 0;
}

sim::KernelSource::Sink Image::KernelSink() const {
    return [this](const std::string &line) { sink_("GenPort.sys: " + line); };
}

bool Image::OpenSource(const sim::Profile &profile, const std::string &name, std::string *error) {
    kernel_.reset();
    if (profile.source != sim::SourceKind::Kernel) return true;
    auto opened = sim::KernelSource::Open(profile, name, KernelSink());
    if (!opened) {
        *error = opened.error();
        return false;
    }
    kernel_ = std::move(*opened);
    return kernel_ != nullptr;
}

sim::Profile Image::CurrentState() {
    if (!kernel_) return profile_;
    lastRefreshMs_ = clock_();
    return sim::BoardFromKernel(profile_, kernel_->Read());
}

// Reads through libsensors are cached: at most one every 900 ms, however
// many port requests come in between. A lost source is tried again as often.
void Image::MaybeRefresh() {
    if (!kernel_ && sourceLost_.empty()) return;
    if (clock_() - lastRefreshMs_ < kKernelRefreshMs) return;
    if (!sourceLost_.empty()) {
        RetrySource();
        return;
    }
    board_->Apply(CurrentState());
}

void Image::LoseSource(const std::string &why) {
    kernel_.reset();
    sourceLost_ = why.empty() ? "the kernel sensors cannot be opened" : why;
    // It becomes a field of the description's lines.
    for (char &c : sourceLost_) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    lastRefreshMs_ = clock_();
}

// Said once when the source is lost and once when it is back; the attempts
// in between are silent. The profile file as it is now is tried first (its
// sensors are the ones that could not be opened), then the previous one.
void Image::RetrySource() {
    lastRefreshMs_ = clock_();
    auto current = sim::LoadProfileFile(path_);
    std::string error = current ? std::string() : current.error();
    if (current && OpenSource(*current, path_, &error)) {
        profile_ = *current;
    } else if (!OpenSource(profile_, path_, &error)) {
        LoseSource(error);
        return;
    }
    sourceLost_.clear();
    sink_("GenPort.sys: board profile " + path_ + ": the kernel sensors are read again");
    board_->Apply(CurrentState());
}

// The file is looked at no more often than every 200 ms; a changed file is
// read again, and a bad one leaves the running board as it was. Opening a
// new profile's kernel source closes the previous one first (libsensors
// has one state per process), so when the new one cannot be opened the
// previous one is opened again; when that fails too, the source is lost
// and said to be.
void Image::MaybeReload() {
    if (path_.empty()) return;
    const std::int64_t now = clock_();
    if (now - lastCheckMs_ < kReloadIntervalMs) return;
    lastCheckMs_ = now;
    const FileStamp stamp = StampOf(path_);
    if (stamp == stamp_) return;
    stamp_ = stamp;
    auto profile = sim::LoadProfileFile(path_);
    std::string error = profile ? std::string() : profile.error();
    if (profile && OpenSource(*profile, path_, &error)) {
        profile_ = *profile;
        sourceLost_.clear();
        board_->Apply(CurrentState());
        return;
    }
    if (profile) {
        error = path_ + ": " + error;
        std::string again;
        if (!OpenSource(profile_, path_, &again)) {
            LoseSource(again);
            sink_("GenPort.sys: board profile not reloaded: " + error +
                  "; the previous profile's kernel sensors cannot be opened again either (" +
                  sourceLost_ + "): every read fails until they can");
            return;
        }
        if (!sourceLost_.empty()) {
            sourceLost_.clear();
            board_->Apply(CurrentState());
        }
    }
    sink_("GenPort.sys: board profile not reloaded, keeping the previous one: " + error);
}

std::int32_t Image::Request(std::uint32_t code, const void *input, std::uint32_t inputLength,
                            void *output, std::uint32_t outputLength, std::uint32_t *returned) {
    if (!board_) return 0;
    const Operation *operation = nullptr;
    for (const Operation &candidate : kOperations) {
        if (candidate.code == code) operation = &candidate;
    }
    if (operation == nullptr) return 0;
    if (input == nullptr || inputLength != operation->inputLength) return 0;
    if (outputLength != operation->outputLength) return 0;
    if (!operation->write && output == nullptr) return 0;

    const auto *in = static_cast<const unsigned char *>(input);
    const std::uint32_t port = LittleEndian32(in);
    if (port > 0xFFFF) return 0;  // an absolute 16-bit port, zero-extended

    MaybeReload();
    MaybeRefresh();
    const auto port16 = static_cast<std::uint16_t>(port);
    if (operation->write) {
        if (board_->FailWrites()) {
            ++failedRequests_;
            return 0;
        }
        const std::uint32_t data = operation->width == platform::PortWidth::Byte
                                       ? in[kPortFieldLength]
                                       : LittleEndian32(in + kPortFieldLength);
        board_->Out(port16, operation->width, data);
        if (returned != nullptr) *returned = 0;
        return 1;
    }
    if (board_->FailReads() || !sourceLost_.empty()) {
        ++failedRequests_;
        return 0;
    }
    const std::uint32_t value = board_->In(port16, operation->width);
    auto *out = static_cast<unsigned char *>(output);
    for (std::uint32_t k = 0; k < operation->outputLength; ++k) {
        out[k] = static_cast<unsigned char>(value >> (8 * k));
    }
    if (returned != nullptr) *returned = operation->outputLength;
    return 1;
}

std::string Image::Describe() const {
    if (!board_) return {};
    if (!sourceLost_.empty()) {
        // No chip is read: every input says why.
        std::string text = "source\tkernel\nchip\t\n";
        for (const catalog::InputRow &input : catalog::kInputs)
            text += std::string("input\t") + input.key + "\t\t\tnot read: " + sourceLost_ + "\n";
        return text + "failed\t" + std::to_string(failedRequests_) + "\n";
    }
    if (!kernel_) {
        std::string chip = !profile_.chipPresent       ? "no monitoring chip"
                           : profile_.chipId == 0x30 ? "W83782D"
                           : profile_.chipId == 0x10 ? "W83781D"
                                                     : "chip ID " + std::to_string(profile_.chipId);
        const std::string file = path_.substr(path_.find_last_of('/') + 1);
        return "source\tsimulated\nchip\tsimulated " + chip + " (" +
               (path_.empty() ? std::string("built-in board") : "board profile " + file) +
               ")\nfailed\t" + std::to_string(failedRequests_) + "\n";
    }
    std::string text = "source\tkernel\nmode\t" +
                       std::string(kernel_->ChipMode() ? "chip" : "labels") + "\nchip\t" +
                       kernel_->Chips() + "\n";
    for (const sim::InputSource &input : kernel_->Sources()) {
        text += "input\t" + input.input + "\t" + input.feature + "\t" + input.label + "\t" +
                input.note + "\n";
    }
    for (const sim::ChipDirectory &chip : kernel_->Directories())
        text += "hwmon\t" + chip.chip + "\t" + chip.directory + "\n";
    return text + "failed\t" + std::to_string(failedRequests_) + "\n";
}

}  // namespace genport_sim
