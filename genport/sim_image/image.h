// The simulated-board driver image behind its entry points: the board, the
// profile it came from, and the decoding of each request. The same class
// serves the shared-object image of posix systems (entry.cpp) and the
// Windows kernel driver (genport/nt_driver); each provides StampOf and the
// clock and message line it runs with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sim/board.h"
#include "sim/kernel_source.h"

namespace genport_sim {

// What identifies one version of the profile file.
struct FileStamp {
    bool exists = false;
    std::int64_t modifiedNs = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp &) const = default;
};

class Image {
public:
    using Clock = std::function<std::int64_t()>;           // milliseconds, monotonic
    using Sink = std::function<void(const std::string &)>;  // one message line

    // The profile file is looked at again at most this often.
    static constexpr std::int64_t kReloadIntervalMs = 200;
    // The kernel source is read again at most this often: about once a
    // sampling tick, whose paced requests span some 800 ms of each second
    // (the chip itself converts only about every 1.5 s).
    static constexpr std::int64_t kKernelRefreshMs = 900;

    // The system's monotonic clock and standard error (posix build).
    Image();
    Image(Clock clock, Sink sink);

    // Builds the board from the profile file. Without a path: the kernel's
    // sensors when libsensors finds a chip of the W83781D family, else the
    // built-in board. 0 on success; 2 when the file is missing, 13 when it
    // cannot be read, has a bad line or names a sensors configuration with
    // errors (the sink has then been told why).
    std::int32_t Start(const std::string &profilePath);
    void Stop();
    bool Running() const { return board_.has_value(); }

    // One request in the wire format of genport/request.h: 1 on success
    // (output block and *returned filled), 0 on failure (output untouched).
    // While the kernel source a profile asks for is lost (a reload could
    // open neither the new profile's sensors nor the previous one's again),
    // every read fails: the board holds no reading of them.
    std::int32_t Request(std::uint32_t code, const void *input, std::uint32_t inputLength,
                         void *output, std::uint32_t outputLength, std::uint32_t *returned);

    // What the image reads, in the format of genport/describe.h; empty while
    // it is not running. A lost kernel source is described as the kernel
    // source with no chip and every input "not read: <why>".
    std::string Describe() const;

    void SetClock(Clock clock) { clock_ = std::move(clock); }
    void SetSink(Sink sink) { sink_ = std::move(sink); }
    sim::Board *BoardForTesting() { return board_ ? &*board_ : nullptr; }

private:
    void MaybeReload();
    void MaybeRefresh();
    // The profile's kernel source could not be opened: `why`. Opening it is
    // tried again at each refresh interval.
    void LoseSource(const std::string &why);
    void RetrySource();
    // Opens the kernel source a profile asks for (none for source = profile);
    // false with *error when it cannot.
    bool OpenSource(const sim::Profile &profile, const std::string &name, std::string *error);
    // The board state from the profile and, with the kernel source, a fresh reading.
    sim::Profile CurrentState();
    sim::KernelSource::Sink KernelSink() const;

    std::optional<sim::Board> board_;
    sim::Profile profile_;
    std::unique_ptr<sim::KernelSource> kernel_;
    std::string sourceLost_;  // why the kernel source cannot be read; empty while it can
    std::int64_t lastRefreshMs_ = 0;
    std::string path_;
    FileStamp stamp_;
    std::int64_t lastCheckMs_ = 0;
    std::uint64_t failedRequests_ = 0;  // since Start
    Clock clock_;
    Sink sink_;
};

// The profile file's identity now; exists is false when there is none.
FileStamp StampOf(const std::string &path);

}  // namespace genport_sim
