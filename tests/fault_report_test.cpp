// A hardware fault in a program with the daemon's fault report: standard error names it,
// and the log keeps what was logged before it.
#include <gtest/gtest.h>

#include <windows.h>

#include "daemon_harness.h"
#include "temp_home.h"

namespace {

using namespace std::chrono_literals;
using testing_support::read_bytes;

TEST(FaultReport, AnAccessViolationIsReportedOnStandardErrorAndTheLogIsFlushed) {
    testing_support::TempHome home;
    const auto err = home.scratch() / "stderr.txt";
    harness::Process program = harness::Process::start(GW_FAULT_PROGRAM_EXE, home.scratch(), err);
    ASSERT_TRUE(program.handle);
    EXPECT_EQ(program.wait_exit(20s), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));

    const std::string text = read_bytes(err);
    EXPECT_EQ(text.rfind("Error: access violation (0xC0000005) writing address 0x0000000000000000 at "
                         "fault_program.exe+0x",
                         0),
              0u)
        << text;
    const std::string log = read_bytes(home.roaming() / "glidewarp" / "fault_program.log");
    const size_t logged = log.find("about to fault");
    EXPECT_NE(logged, std::string::npos) << log;
    EXPECT_NE(log.find("unhandled exception", logged), std::string::npos) << log;
}

}  // namespace
