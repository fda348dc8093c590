// The CPU's assembly test programs (tests/vax/cpu), each run to its end in
// the simulated machine: main returns the number of failed checks and
// prints one line per failure.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runtime/vax_guest.h"
#include "vax_harness.h"

namespace {

std::vector<std::string> program_names()
{
    std::vector<std::string> names;
    std::istringstream list(VAX_CPU_TEST_PROGRAMS);
    std::string name;
    while (std::getline(list, name, ','))
        if (!name.empty())
            names.push_back(name);
    return names;
}

class CpuProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(CpuProgram, PassesEveryCheck)
{
    std::string path = std::string(VAX_PROGRAM_DIR) + "/vax_cpu_" + GetParam() + ".bin";
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(harness_read_file(path, &image, &error)) << error;
    GuestProgram program = harness_run_program(image, VAX_GUEST_LOAD_ADDR, 100000000);
    EXPECT_EQ(program.failure(), "") << program.output;
    EXPECT_EQ(program.result, 0u) << program.output;
}

INSTANTIATE_TEST_SUITE_P(Vax, CpuProgram, ::testing::ValuesIn(program_names()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             return info.param;
                         });

}  // namespace
