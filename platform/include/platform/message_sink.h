// Messages a library shows to the user on its own (no owner window, one OK
// button). Where they end up is replaceable: tests install a capturing sink.
#pragma once

#include <optional>
#include <string>

namespace platform {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // caption: the title; std::nullopt when none is given (the system's
    // default title is shown), which differs from an empty title.
    virtual void Show(const std::string &text,
                      const std::optional<std::string> &caption) noexcept = 0;
};

// The system's own sink: on posix one line on standard error.
MessageSink &SystemMessageSink() noexcept;

// Installs the sink that ShowMessage uses (nullptr: the system's own again);
// returns the one installed before. Process-wide.
MessageSink *InstallMessageSink(MessageSink *sink) noexcept;

// Shows a message through the installed sink.
void ShowMessage(const std::string &text, const std::optional<std::string> &caption) noexcept;

}  // namespace platform
