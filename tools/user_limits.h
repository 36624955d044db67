// The user's limits from the monitor program's settings file (limtab.dat)
// and each panel row's alarm against them: the warning list's view. The
// panel model of the program's core decides it with the window's own rules
// (set-up from the settings, the three sampling passes, the warning list),
// fed one snapshot per tick, so the exporter and the window never disagree.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/result.h"
#include "snapshot.h"

namespace corvsense {

enum class ChannelKind { Voltage, Temperature, Fan };

// One panel row.
struct UserRow {
    ChannelKind kind = ChannelKind::Voltage;
    std::size_t channel = 0;  // index in the snapshot's list of that kind
    // Volts; degrees Celsius (a temperature has a high limit only); rpm (a
    // fan has a low limit only).
    std::optional<double> min, max;
    bool alarm = false;  // the row's warning is in the warning list
};

class UserLimits {
public:
    ~UserLimits();
    UserLimits(const UserLimits &) = delete;
    UserLimits &operator=(const UserLimits &) = delete;

    // Reads the settings file, or why not (the reader's message, naming
    // the file).
    static corvane::Result<std::unique_ptr<UserLimits>> Load(const std::string &path);

    // One tick of the panel over a snapshot; the first one also sets the
    // rows up (the fan rows from its fan speeds), as the window does at start.
    void Judge(const Snapshot &snapshot);

    // Every sampled row; empty before the first Judge.
    std::vector<UserRow> Rows() const;

private:
    struct Panel;
    explicit UserLimits(std::unique_ptr<Panel> panel);
    std::unique_ptr<Panel> panel_;
};

}  // namespace corvsense
