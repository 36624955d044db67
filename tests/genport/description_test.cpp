// The description of the loaded driver image: found only in the copy this
// process already runs (never loaded anew), read whatever its length, and
// put into words for corvsense and corvmon.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "genport/describe.h"
#include "genport/request.h"
#include "source_description.h"
#include "temp_dir.h"

namespace {

TEST(SourceDescription, ComesFromTheRunningImageOnly) {
    testsupport::TempDir dir;
    dir.CopyIn(GENPORT_SIM_IMAGE, "GenPort.sys");
    unsetenv("CORVANE_BOARD");
    EXPECT_FALSE(genport::DescribeLoadedImage(dir.str())) << "not loaded: nothing is loaded for it";

    void *image = dlopen((dir / "GenPort.sys").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(image, nullptr) << dlerror();
    const auto start = reinterpret_cast<GenPortStartFn>(dlsym(image, GENPORT_ENTRY_START));
    const auto stop = reinterpret_cast<GenPortStopFn>(dlsym(image, GENPORT_ENTRY_STOP));
    const auto describe = reinterpret_cast<GenPortDescribeFn>(dlsym(image, GENPORT_ENTRY_DESCRIBE));
    ASSERT_TRUE(start && stop && describe);
    EXPECT_FALSE(genport::DescribeLoadedImage(dir.str())) << "loaded but not running";
    ASSERT_EQ(start(), 0);

    // A short buffer gets what fits and the whole length.
    const std::string whole =
        "source\tsimulated\nchip\tsimulated W83782D (built-in board)\nfailed\t0\n";
    char small[8] = "xxxxxxx";
    EXPECT_EQ(describe(small, sizeof small), whole.size());
    EXPECT_EQ(std::string(small), whole.substr(0, 7));
    EXPECT_EQ(describe(nullptr, 0), whole.size());

    const auto description = genport::DescribeLoadedImage(dir.str());
    ASSERT_TRUE(description);
    EXPECT_EQ(description->source, "simulated");
    EXPECT_EQ(description->failedRequests, 0u);
    EXPECT_EQ(genport::SourceSummary(*description), "simulated W83782D (built-in board)");
    EXPECT_EQ(genport::SourceBrief(*description), "simulated board");
    EXPECT_TRUE(genport::DescribeLoadedImage(dir.str() + "/")) << "a directory with its slash";
    EXPECT_FALSE(genport::DescribeLoadedImage(dir.str() + "/elsewhere"));
    stop();
    EXPECT_FALSE(genport::DescribeLoadedImage(dir.str()));
    dlclose(image);
}

TEST(SourceDescription, KernelSourceInWords) {
    const std::string text =
        "source\tkernel\nmode\tlabels\nchip\tnct6798-isa-0290, coretemp-isa-0000\n"
        "input\tp5\tnct6798-isa-0290/in1\t+5V\t\n"
        "input\tp12\tnct6798-isa-0290/in4\tin4\t\n"
        "input\tn12\t\t\tno sensor labelled -12V\n"
        "input\ttemp.cpu\tcoretemp-isa-0000/temp1\tPackage \"id\" 0\tnot read: Can't read\n"
        "hwmon\tnct6798-isa-0290\t/sys/devices/platform/nct6775.656/hwmon/hwmon2\n"
        "hwmon\tcoretemp-isa-0000\t/sys/class/hwmon/hwmon1\n"
        "failed\t12x\n"  // not a count: ignored
        "failed\t7\n"
        "future\tline\n";
    genport::SourceDescription d = genport::ParseSourceDescription(text);
    EXPECT_EQ(d.mode, "labels");
    ASSERT_EQ(d.inputs.size(), 4u) << "the unknown line is skipped";
    ASSERT_EQ(d.directories.size(), 2u);
    EXPECT_EQ(d.directories[1].chip, "coretemp-isa-0000");
    EXPECT_EQ(d.directories[1].directory, "/sys/class/hwmon/hwmon1");
    EXPECT_EQ(d.failedRequests, 7u);
    EXPECT_EQ(genport::SourceSummary(d), "kernel sensors: nct6798-isa-0290, coretemp-isa-0000");
    EXPECT_EQ(genport::SourceBrief(d), "kernel: nct6798-isa-0290 +1");

    const std::string table = genport::SourceInputs(d);
    EXPECT_EQ(table.rfind("\nInput           sensor\n", 0), 0u) << table;
    EXPECT_NE(table.find("  p5            nct6798-isa-0290/in1 \"+5V\"\n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("  p12           nct6798-isa-0290/in4\n"), std::string::npos) << table;
    EXPECT_NE(table.find("  n12           unconnected (no sensor labelled -12V)\n"),
              std::string::npos);

    const std::string json = genport::SourceJson(d);
    EXPECT_EQ(json.rfind("\"source\":{\"kind\":\"kernel\",\"mode\":\"labels\",\"chip\":"
                         "\"nct6798-isa-0290, coretemp-isa-0000\",\"inputs\":[{\"input\":\"p5\","
                         "\"sensor\":\"nct6798-isa-0290/in1\",\"label\":\"+5V\",\"note\":null},",
                         0),
              0u)
        << json;
    EXPECT_NE(json.find("{\"input\":\"n12\",\"sensor\":null,\"label\":null,\"note\":\"no sensor "
                        "labelled -12V\"}"),
              std::string::npos);
    EXPECT_NE(json.find("\"label\":\"Package \\\"id\\\" 0\""), std::string::npos) << json;

    // Why readings are not the chip's: refused requests first, then the
    // first input the kernel source did not read.
    EXPECT_EQ(genport::ReadingProblem(d, 5), "the device refused 2 requests");
    EXPECT_EQ(genport::ReadingProblem(d, 7),
              "the kernel sensor coretemp-isa-0000/temp1 (temp.cpu) not read: Can't read");
    EXPECT_EQ(genport::InputProblem(d.inputs[2]), std::nullopt) << "unconnected is no failure";
    const genport::SourceDescription lost = genport::ParseSourceDescription(
        "source\tkernel\nchip\t\ninput\tp5\t\t\tnot read: sensors configuration x: cannot read\n"
        "failed\t0\n");
    EXPECT_EQ(genport::ReadingProblem(lost, 0), "p5 not read: sensors configuration x: cannot read");
    EXPECT_EQ(genport::SourceSummary(lost), "kernel sensors: no chip");
    d.inputs.pop_back();
    EXPECT_EQ(genport::ReadingProblem(d, 7), std::nullopt);
}

}  // namespace
