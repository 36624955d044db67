// The five sized port operations on both routes: the driver requests exactly
// as they reach the driver, the pacing, and what failed requests leave.
#include <cstring>

#include "chip_access.h"
#include "chipmod_fixture.h"
#include "detection.h"
#include "driver_service.h"
#include "sim/board.h"

namespace {

using namespace chiptest;

// A request as this test reads it off the wire, decoded from the raw bytes
// with its own table, not with the module's encoder.
struct Decoded {
    char op;     // 'r' read, 'w' write
    int width;   // 1, 2 or 4 bytes
    std::uint32_t port;
    std::uint32_t data;  // writes only
    bool operator==(const Decoded &) const = default;
};

void PrintTo(const Decoded &d, std::ostream *os) {
    char text[64];
    std::snprintf(text, sizeof text, "%c%d port 0x%X data 0x%X", d.op, d.width * 8, d.port,
                  d.data);
    *os << text;
}

std::uint32_t Le32(const std::uint8_t *b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

// Decodes one request and checks its lengths and blocks against the layout:
//   code        op  width  input length  output length  output block
//   0x9C406400  r   1      4             1              yes
//   0x9C406404  r   2      4             2              yes
//   0x9C406408  r   4      4             4              yes
//   0x9C40A440  w   1      5             0              none
//   0x9C40A448  w   4      8             0              none
Decoded DecodeChecked(const RecordedRequest &req) {
    struct Layout {
        std::uint32_t code;
        char op;
        int width;
        std::uint32_t in;
        std::uint32_t out;
    };
    static const Layout kLayouts[] = {
        {0x9C406400u, 'r', 1, 4, 1}, {0x9C406404u, 'r', 2, 4, 2}, {0x9C406408u, 'r', 4, 4, 4},
        {0x9C40A440u, 'w', 1, 5, 0}, {0x9C40A448u, 'w', 4, 8, 0},
    };
    for (const Layout &l : kLayouts) {
        if (l.code != req.code) continue;
        EXPECT_EQ(req.inputLength, l.in) << std::hex << req.code;
        EXPECT_EQ(req.outputLength, l.out) << std::hex << req.code;
        EXPECT_TRUE(req.hadInput);
        EXPECT_EQ(req.hadOutput, l.op == 'r') << std::hex << req.code;
        EXPECT_TRUE(req.hadReturned);
        Decoded d{l.op, l.width, Le32(req.input), 0};
        if (l.op == 'w')
            d.data = l.width == 1 ? std::uint32_t{req.input[4]} : Le32(req.input + 4);
        return d;
    }
    ADD_FAILURE() << "unknown control code 0x" << std::hex << req.code;
    return {};
}

std::vector<Decoded> DecodeAll(const std::vector<RecordedRequest> &log) {
    std::vector<Decoded> all;
    for (const auto &req : log) all.push_back(DecodeChecked(req));
    return all;
}

// The module on the driver route, on the recording image.
class DriverRouteTest : public ChipModuleTest {
protected:
    void SetUp() override {
        ChipModuleTest::SetUp();
        chipmod::seams::SetSystemVersion(kNtVersion);
        chipmod::seams::SetModuleDirectory(image.Directory());
        ASSERT_EQ(chipmod::OpenAccessRoute(), 1);
        image.reset();  // keep the service running, forget the start
    }

    RecordingImage image{RECORDING_IMAGE};
};

TEST_F(DriverRouteTest, DetectionSendsExactlyTheExpectedRequests) {
    HardwareInfo info{};
    ASSERT_EQ(chipmod::Initial(&info), 1);

    // The healthy board: a PIIX4 at device 7, power-on bank select 0x80.
    std::vector<Decoded> expected;
    for (std::uint32_t device = 0; device <= 7; ++device) {
        expected.push_back({'w', 4, 0xCF8, 0x80000000u + (device << 11)});
        expected.push_back({'r', 4, 0xCFC, 0});
    }
    expected.push_back({'w', 4, 0xCF8, 0x80003B90u});  // device 7, function 3, SMBus base
    expected.push_back({'r', 2, 0xCFC, 0});
    expected.push_back({'w', 4, 0xCF8, 0x80003B40u});  // device 7, function 3, PM base
    expected.push_back({'r', 2, 0xCFC, 0});
    expected.push_back({'w', 1, 0x295, 0x4E});  // bank 0
    expected.push_back({'r', 1, 0x296, 0});
    expected.push_back({'w', 1, 0x296, 0x80});
    expected.push_back({'w', 1, 0x295, 0x58});  // chip ID
    expected.push_back({'r', 1, 0x296, 0});
    EXPECT_EQ(DecodeAll(image.Log()), expected);
}

TEST_F(DriverRouteTest, EveryOperationEncodesItsPortAndDataLittleEndian) {
    chipmod::ReadPortByte(0x296);
    chipmod::ReadPortWord(0x1234);
    chipmod::ReadPortDword(0xCFC);
    chipmod::WritePortByte(0x80, 0x1A5);  // only the low 8 bits go out
    chipmod::WritePortDword(0xCF8, 0x89ABCDEFu);
    chipmod::WritePortByte(0xFFFF, 0x7F);

    const std::vector<Decoded> expected = {
        {'r', 1, 0x296, 0},        {'r', 2, 0x1234, 0},       {'r', 4, 0xCFC, 0},
        {'w', 1, 0x80, 0xA5},      {'w', 4, 0xCF8, 0x89ABCDEFu}, {'w', 1, 0xFFFF, 0x7F},
    };
    const auto log = image.Log();
    EXPECT_EQ(DecodeAll(log), expected);
    // The port field is the absolute port zero-extended: its upper half is 0.
    ASSERT_EQ(log.size(), expected.size());
    EXPECT_EQ(log[1].input[0], 0x34);
    EXPECT_EQ(log[1].input[1], 0x12);
    EXPECT_EQ(log[1].input[2], 0x00);
    EXPECT_EQ(log[1].input[3], 0x00);
    EXPECT_EQ(log[4].input[4], 0xEF);
    EXPECT_EQ(log[4].input[7], 0x89);
}

TEST_F(DriverRouteTest, ByteAccessesAndDwordWritesWaitThreeMillisecondsBeforeTheRequest) {
    struct Case {
        const char *name;
        std::function<void()> op;
        bool paced;
    };
    const Case cases[] = {
        {"read byte", [] { chipmod::ReadPortByte(0x296); }, true},
        {"read word", [] { chipmod::ReadPortWord(0xCFC); }, false},
        {"read dword", [] { chipmod::ReadPortDword(0xCFC); }, false},
        {"write byte", [] { chipmod::WritePortByte(0x295, 0x4E); }, true},
        {"write dword", [] { chipmod::WritePortDword(0xCF8, 0x80000000u); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t requestsBefore = image.count();
        std::vector<std::size_t> requestsAtSleep;
        clock.onSleep = [&](std::uint32_t) { requestsAtSleep.push_back(image.count()); };
        const std::uint64_t before = clock.now;
        c.op();
        EXPECT_EQ(image.count(), requestsBefore + 1);
        if (c.paced) {
            EXPECT_GE(clock.now - before, 3u);
            // The wait comes before the request, not after it.
            ASSERT_FALSE(requestsAtSleep.empty());
            for (const std::size_t n : requestsAtSleep) EXPECT_EQ(n, requestsBefore);
        } else {
            EXPECT_EQ(clock.now, before);
        }
    }
    clock.onSleep = nullptr;
}

TEST_F(DriverRouteTest, ARegisterReadTakesSixMillisecondsAndABankSelectionNine) {
    std::uint64_t before = clock.now;
    chipmod::ReadChipRegister(0x20);
    EXPECT_GE(clock.now - before, 6u);
    before = clock.now;
    chipmod::SelectBank(1);
    EXPECT_GE(clock.now - before, 9u);
}

TEST_F(DriverRouteTest, AFailedReadAnswersWhatTheOutputBlockStillHolds) {
    // Device 7 function 0 register 0 of the healthy board: the PIIX4's IDs.
    chipmod::WritePortDword(0xCF8, 0x80003800u);
    ASSERT_EQ(chipmod::ReadPortDword(0xCFC), 0x71108086u);

    image.fail(1, 0);
    EXPECT_EQ(chipmod::ReadPortByte(0x296), 0x86);
    EXPECT_EQ(chipmod::ReadPortWord(0x296), 0x8086);
    EXPECT_EQ(chipmod::ReadPortDword(0x296), 0x71108086u);
    EXPECT_TRUE(sink.messages.empty()) << "a failed read shows nothing";
}

TEST_F(DriverRouteTest, AFailedByteWriteShowsOutpErrAndAFailedDwordWriteNothing) {
    image.fail(0, 1);
    chipmod::WritePortDword(0xCF8, 0x80000000u);
    EXPECT_TRUE(sink.messages.empty());
    chipmod::WritePortByte(0x295, 0x4E);
    EXPECT_EQ(sink.messages, (std::vector<Message>{{"outp() err!", ""}}));
}

TEST_F(ChipModuleTest, BeforeTheFirstSuccessfulReadAFailedReadAnswersZero) {
    // Not opened: the unsupported kind takes the driver route with no device.
    EXPECT_EQ(chipmod::ReadPortDword(0xCFC), 0u);
    EXPECT_EQ(chipmod::ReadPortByte(0x296), 0u);
    EXPECT_TRUE(sink.messages.empty());
    chipmod::WritePortByte(0x295, 0x4E);
    EXPECT_EQ(sink.messages, (std::vector<Message>{{"outp() err!", ""}}));
}

TEST_F(ChipModuleTest, DirectRouteUsesTheBusWithMatchingWidthsAndNoWaits) {
    sim::Profile profile = sim::DefaultProfile();
    profile.jitter = false;
    sim::Board board(profile);
    LoggingBus bus(board);
    chipmod::seams::SetSystemVersion(kWin95Version);
    chipmod::seams::SetPortBus(&bus);
    ASSERT_EQ(chipmod::OpenAccessRoute(), 1);

    const std::uint64_t before = clock.now;
    chipmod::WritePortDword(0xCF8, 0x80003800u);
    EXPECT_EQ(chipmod::ReadPortDword(0xCFC), 0x71108086u);
    EXPECT_EQ(chipmod::ReadPortWord(0xCFC), 0x8086u);
    chipmod::WritePortByte(0x295, 0x14E);  // low 8 bits only
    EXPECT_EQ(chipmod::ReadPortByte(0x296), board.BankSelect());
    EXPECT_EQ(clock.now, before) << "the direct route never waits";

    const std::vector<BusAccess> expected = {
        {true, 0xCF8, 4, 0x80003800u}, {false, 0xCFC, 4, 0x71108086u},
        {false, 0xCFC, 2, 0x8086u},    {true, 0x295, 1, 0x4E},
        {false, 0x296, 1, board.BankSelect()},
    };
    EXPECT_EQ(bus.log, expected);
}

TEST(WaitMilliseconds, WaitsAtLeastTheTimeAskedEvenWhenSleepsComeBackEarly) {
    // A clock whose sleeps last only 1 ms whatever was asked.
    class ShortSleeps final : public platform::Clock {
    public:
        std::uint64_t NowMilliseconds() noexcept override { return now; }
        void Sleep(std::uint32_t) noexcept override {
            ++now;
            ++sleeps;
        }
        std::uint64_t now = 0;
        int sleeps = 0;
    } shortSleeps;
    platform::WaitAtLeast(shortSleeps, 300);
    EXPECT_EQ(shortSleeps.now, 300u);
    EXPECT_EQ(shortSleeps.sleeps, 300);

    TestClock exact;
    const std::uint64_t start = exact.now;
    platform::WaitAtLeast(exact, 3);
    EXPECT_EQ(exact.now - start, 3u);
    EXPECT_EQ(exact.slept, (std::vector<std::uint32_t>{3})) << "one sleep, no spinning";
    platform::WaitAtLeast(exact, 0);
    EXPECT_EQ(exact.slept.size(), 1u);
}

// A tick counter that advances in steps (16 ms here), as GetTickCount
// does: once the first sleep of a wait has ended before the step that
// completes it, the wait looks again each millisecond and ends within one
// of that step, never before it, whatever phase of a step it starts in.
TEST(WaitMilliseconds, EndsWithinAMillisecondOfTheStepOfACoarseClock) {
    class SteppedClock final : public platform::Clock {
    public:
        explicit SteppedClock(std::uint64_t startReal) : real(startReal) {}
        std::uint64_t NowMilliseconds() noexcept override { return real - real % 16; }
        void Sleep(std::uint32_t ms) noexcept override { real += ms; }
        std::uint64_t real;
    };
    for (const std::uint32_t wait : {3u, 300u}) {
        for (std::uint64_t phase = 0; phase < 16; ++phase) {
            const std::uint64_t start = 1600 + phase;
            SteppedClock clock(start);
            const std::uint64_t reading = clock.NowMilliseconds();
            // When the reading first shows the whole wait passed.
            const std::uint64_t due = (reading + wait + 15) / 16 * 16;
            platform::WaitAtLeast(clock, wait);
            EXPECT_GE(clock.real, due) << "wait " << wait << ", phase " << phase;
            if (start + wait < due)
                EXPECT_LE(clock.real, due + 1) << "wait " << wait << ", phase " << phase;
            else  // the first sleep reached the step itself
                EXPECT_EQ(clock.real, start + wait) << "wait " << wait << ", phase " << phase;
        }
    }
}

TEST_F(ChipModuleTest, WaitMillisecondsUsesTheModuleClock) {
    const std::uint64_t before = clock.now;
    chipmod::WaitMilliseconds(300);
    EXPECT_EQ(clock.now - before, 300u);
}

}  // namespace
