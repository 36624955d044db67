// Reads the chip through the sensor interface library's function set: opens
// and identifies it the way the monitor program does, fills a Snapshot with
// every channel, its limit registers, the alarms and the decoded status
// word, and closes the device on every way out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bound_library.h"
#include "snapshot.h"

namespace corvsense {

class ChipReader {
public:
    // Every function of the set the reader calls, for BoundLibrary::Load.
    static std::vector<const char *> Functions();

    // `libraryDirectory`: where the interface library, the chip module and
    // the driver image sit together; the image there says what it reads.
    ChipReader(const BoundLibrary &library, std::string libraryDirectory)
        : library_(library), libraryDirectory_(std::move(libraryDirectory)) {}
    ~ChipReader() { Close(); }
    ChipReader(const ChipReader &) = delete;
    ChipReader &operator=(const ChipReader &) = delete;

    enum class Stage { Open, Identify };
    struct Failure {
        Stage stage = Stage::Open;
        std::int32_t code = 0;  // the pending error code
        std::string message;    // the program's words, lines ended by LF
    };

    // Opens the device and identifies the chip (DRVB_Initial with the name
    // buffer preset to "No Matched Chip") and the source the loaded driver
    // image reads; on failure *failure says where and why, and a device that
    // was opened is closed again.
    bool Open(Failure *failure);

    // Reads everything once; false when a stop request arrived in between
    // (the remaining calls are skipped so the program ends promptly). With
    // `limitsFrom`, the limit registers are not read: that snapshot's
    // limits are taken (they change rarely, and reading them takes about
    // half of a whole reading's time). The source's description is asked
    // again at every reading.
    bool Read(Snapshot *snapshot, const Snapshot *limitsFrom = nullptr);

    // Whether the chip still answered `reading`, whatever the source: the
    // library's pending error code (a call that failed leaves one) is taken,
    // and the chip is identified again (DRVB_Initial: the bridge and an
    // accepted chip ID; a chip that stopped answering reads all ones). The
    // source's description in `reading` is then asked again, so what it
    // says about failed requests covers these calls too. nullopt when both
    // checks pass, else why not, in words for a log.
    std::optional<std::string> Recheck(Snapshot *reading);

    // Closes the device if it is open.
    void Close();

private:
    const BoundLibrary &library_;
    std::string libraryDirectory_;
    bool open_ = false;
    ChipIdentity identity_;
};

}  // namespace corvsense
