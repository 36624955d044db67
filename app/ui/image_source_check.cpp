#include "image_source_check.h"

#include <utility>

namespace corvmon::ui {

ImageSourceCheck::ImageSourceCheck(std::string libraryDirectory, SourceChanged changed)
    : directory_(std::move(libraryDirectory)), changed_(std::move(changed)) {
    if (const auto description = genport::DescribeLoadedImage(directory_)) {
        failedBefore_ = description->failedRequests;
        summary_ = genport::SourceSummary(*description);
    }
}

SourceFaults ImageSourceCheck::AfterTick() {
    SourceFaults faults;
    const auto description = genport::DescribeLoadedImage(directory_);
    if (!description) return faults;  // an image that describes nothing says nothing failed
    if (description->failedRequests > failedBefore_)
        faults.refused = genport::ReadingProblem(*description, failedBefore_).value_or("");
    // A restarted image counts from 0 again.
    failedBefore_ = description->failedRequests;
    for (const genport::DescribedInput &input : description->inputs) {
        if (auto problem = genport::InputProblem(input)) faults.inputs.push_back({input.key, std::move(*problem)});
    }
    const std::string summary = genport::SourceSummary(*description);
    if (summary != summary_) {
        summary_ = summary;
        if (changed_) changed_(*description);
    }
    return faults;
}

}  // namespace corvmon::ui
