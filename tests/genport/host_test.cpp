// The driver host's service registry says what an image is that it cannot
// start: missing, a directory, some other non-file, a file it cannot load,
// or a library without the driver entries.
#include <gtest/gtest.h>

#include "damaged_files.h"
#include "platform/service.h"

namespace {

class DamagedImages : public testsupport::DamagedFiles {
protected:
    DamagedImages() : testsupport::DamagedFiles(GENPORT_SIM_IMAGE) {}
    void SetUp() override {
        testsupport::DamagedFiles::SetUp();
        dir.CopyIn(NO_ENTRIES_LIBRARY, "no-entries.so");
    }
};

TEST_F(DamagedImages, StartSaysWhatTheImageIs) {
    const struct {
        const char *name;
        platform::SystemError error;
    } cases[] = {
        {"missing.so", platform::kErrorFileNotFound},
        {"directory.so", platform::kErrorDirectoryNotSupported},
        {"fifo.so", platform::kErrorBadFileType},
        {"truncated.so", platform::kErrorBadExeFormat},
        {"link-to-truncated.so", platform::kErrorBadExeFormat},
        {"text.so", platform::kErrorBadExeFormat},
        {"no-entries.so", platform::kErrorProcNotFound},
        {"good.so", platform::kErrorNone},
    };
    platform::SystemError error = 0;
    const platform::ServiceHandle registry = platform::OpenServiceRegistry(&error);
    ASSERT_TRUE(registry);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const platform::ServiceHandle service =
            platform::CreateKernelDriverService(registry, "DamagedImageTest", Path(c.name), &error);
        ASSERT_TRUE(service);
        EXPECT_EQ(platform::StartService(service), c.error);
        if (c.error == platform::kErrorNone) {
            EXPECT_EQ(platform::StopService(service), platform::kErrorNone);
        }
        EXPECT_EQ(platform::DeleteService(service), platform::kErrorNone);
    }
}

}  // namespace
