// What the loaded driver image says about each tick's readings: the
// requests it refused since the tick before (every reading then failed)
// and the board inputs the kernel's sensors gave no reading for. Asked on
// the device thread after the tick's calls (DescribeLoadedImage: the copy
// the chip module runs, never a new one). Plain C++: no window toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/panel_sampling.h"
#include "source_description.h"

namespace corvmon::ui {

class ImageSourceCheck final : public SourceCheck {
public:
    // Told, on the asking thread, whenever what the image reads is said
    // differently (SourceSummary changed): a reload, a lost source.
    using SourceChanged = std::function<void(const genport::SourceDescription &)>;

    // `libraryDirectory`: where GenPort.sys was loaded from. The count of
    // requests refused so far is taken now, so earlier ones never count.
    ImageSourceCheck(std::string libraryDirectory, SourceChanged changed);

    SourceFaults AfterTick() override;

private:
    std::string directory_;
    SourceChanged changed_;
    std::uint64_t failedBefore_ = 0;
    std::optional<std::string> summary_;
};

}  // namespace corvmon::ui
