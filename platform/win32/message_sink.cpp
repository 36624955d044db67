#include "platform/message_sink.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

namespace {

// A message box without an owner window and with one OK button. No caption
// lets the system show its default title; an empty one shows none.
class MessageBoxSink final : public MessageSink {
public:
    void Show(const std::string &text,
              const std::optional<std::string> &caption) noexcept override {
        MessageBoxA(nullptr, text.c_str(), caption.has_value() ? caption->c_str() : nullptr, MB_OK);
    }
};

}  // namespace

MessageSink &SystemMessageSink() noexcept {
    static MessageBoxSink sink;
    return sink;
}

}  // namespace platform
