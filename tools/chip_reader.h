// Reads the chip through the sensor interface library's function set: opens
// and identifies it the way the monitor program does, fills a Snapshot with
// every channel, its limit registers, the alarms and the decoded status
// word, and closes the device on every way out.
//
// It reads in the background (corvmon::ChipTurns): every call waits while
// the window reads, and a call that shows the chip could not be had in time
// ends the reading (HadTheChip then says why, naming the holder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bound_library.h"
#include "chip_turns.h"
#include "corvane/result.h"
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

    // How Open words a failure: the program's words, lines ended by LF, or
    // those on one line for a monitoring plugin (a refused open without an
    // error code adds that the port driver could not be installed or
    // started).
    enum class Wording { Program, OneLine };

    // Opens the device and identifies the chip (DRVB_Initial with the name
    // buffer preset to "No Matched Chip") and the source the loaded driver
    // image reads; why not on failure, and a device that was opened is
    // closed again. When the chip could not be had in time to identify it,
    // HadTheChip says so too (the reason is its text, on one line).
    corvane::Result<void> Open(Wording wording = Wording::Program);

    // Reads everything once; false when a stop request arrived in between
    // (the remaining calls are skipped so the program ends promptly). When
    // the chip could not be had in time, the remaining calls are skipped
    // too, `*snapshot` is left as it was and HadTheChip says why. With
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
    // says about failed requests covers these calls too. Why not, in words
    // for a log, when a check fails. After a reading that could not get the
    // chip, only the pending code is taken and the reason is that.
    corvane::Result<void> Recheck(Snapshot *reading);

    // Whether the last Open, Read or Recheck got the chip in time, or why
    // not ("the chip is busy: held by process N (name)"). An open the
    // device refused counts as having had it, whatever its call took.
    corvane::Result<void> HadTheChip() const;

    // What the driver image the chip module loaded says it reads (nullopt
    // when it describes nothing or is not loaded).
    std::optional<genport::SourceDescription> Description() const {
        return genport::DescribeLoadedImage(libraryDirectory_);
    }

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
    bool openRefused_ = false;  // the last Open failed at the device
    ChipIdentity identity_;
    corvmon::ChipTurns turns_{corvmon::ChipTurns::Role::Background};
};

}  // namespace corvsense
