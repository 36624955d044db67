#include "platform/message_sink.h"

#include <cstdio>

namespace platform {

namespace {

// One line on standard error: "caption: text", the text's line breaks
// folded into spaces and trailing ones dropped.
class StandardErrorSink final : public MessageSink {
public:
    void Show(const std::string &text,
              const std::optional<std::string> &caption) noexcept override {
        try {
            std::string line;
            if (caption.has_value() && !caption->empty()) line = *caption + ": ";
            std::string body = text;
            while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
            for (char &c : body) {
                if (c == '\n' || c == '\r') c = ' ';
            }
            line += body;
            line += '\n';
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        } catch (...) {
            // Out of memory: the message is lost, the caller carries on.
        }
    }
};

}  // namespace

MessageSink &SystemMessageSink() noexcept {
    static StandardErrorSink sink;
    return sink;
}

}  // namespace platform
