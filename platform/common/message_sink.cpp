#include "platform/message_sink.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<MessageSink *> &InstalledSink() noexcept {
    static std::atomic<MessageSink *> sink{nullptr};
    return sink;
}

}  // namespace

MessageSink *InstallMessageSink(MessageSink *sink) noexcept {
    return InstalledSink().exchange(sink);
}

void ShowMessage(const std::string &text, const std::optional<std::string> &caption) noexcept {
    MessageSink *sink = InstalledSink().load();
    (sink != nullptr ? *sink : SystemMessageSink()).Show(text, caption);
}

}  // namespace platform
