// Reads the chip through the sensor interface library's function set: opens
// and identifies it the way the monitor program does, fills a Snapshot with
// every channel, its limit registers, the alarms and the decoded status
// word, and closes the device on every way out.
//
// It reads in the background (corvmon::ChipTurns): every call waits while
// the window reads, and a call that shows the chip could not be had in time
// ends the reading (ChipBusy then says why, naming the holder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bound_library.h"
#include "chip_turns.h"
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
        bool chipBusy = false;  // the chip could not be had: `message` says why, on one line
    };

    // Opens the device and identifies the chip (DRVB_Initial with the name
    // buffer preset to "No Matched Chip") and the source the loaded driver
    // image reads; on failure *failure says where and why, and a device that
    // was opened is closed again.
    bool Open(Failure *failure);

    // Reads everything once; false when a stop request arrived in between
    // (the remaining calls are skipped so the program ends promptly). When
    // the chip could not be had in time, the remaining calls are skipped
    // too, `*snapshot` is left as it was and ChipBusy says why. With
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
    // checks pass, else why not, in words for a log. After a reading that
    // could not get the chip, only the pending code is taken and the reason
    // is that.
    std::optional<std::string> Recheck(Snapshot *reading);

    // Why the last Open, Read or Recheck could not get the chip in time
    // ("the chip is busy: held by process N (name)"); nullopt when it could.
    std::optional<std::string> ChipBusy() const;

    // Closes the device if it is open.
    void Close();
    bool IsOpen() const { return open_; }

private:
    // One call through the reader's turns; false once the chip could not
    // be had in time.
    template <typename Call>
    bool Make(Call &&call) {
        turns_.Make(call);
        return !turns_.Failed();
    }

    const BoundLibrary &library_;
    std::string libraryDirectory_;
    bool open_ = false;
    ChipIdentity identity_;
    corvmon::ChipTurns turns_{corvmon::ChipTurns::Role::Background};
};

}  // namespace corvsense
