// The simulator's dump, as formatted from one snapshot: how it shows the hosts registered, one
// whose process is gone, and the hosts dropped when their process died.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimDump.h"

namespace zubo::sim {
namespace {

using ::testing::HasSubstr;

struct HostsCase {
    const char* name;
    std::vector<SimDump::Host> hosts;
    uint64_t hostsDied;
    const char* lines;  // from "hosts registered:" to the line after the hosts
};

void PrintTo(const HostsCase& c, std::ostream* os) {
    *os << c.name;
}

class SimDumpHostsTest : public ::testing::TestWithParam<HostsCase> {};

TEST_P(SimDumpHostsTest, ShowsEachHostAsItIsAndThoseDropped) {
    const HostsCase& c = GetParam();
    Scenario scenario;
    SimDump::Snapshot now;
    now.instance = "camera/default";
    now.scenario = &scenario;
    now.counts = "counts: (as given)";
    now.hosts = c.hosts;
    now.hostsDied = c.hostsDied;
    EXPECT_THAT(SimDump::format(now), HasSubstr(std::string("\n") + c.lines + "next scripted"));
}

INSTANTIATE_TEST_SUITE_P(
        Hosts, SimDumpHostsTest,
        ::testing::Values(
                HostsCase{"None", {}, 0, "hosts registered: 0\n"},
                HostsCase{"OneAlive",
                          {{4242, "12-25 18:33:22.424", true}},
                          0,
                          "hosts registered: 1\n"
                          "  host callback 1: pid 4242, registered 12-25 18:33:22.424\n"},
                // Its death notice is on its way: it is listed until the notice drops it.
                HostsCase{"OneGoneBesideOneAlive",
                          {{4242, "12-25 18:33:22.424", false}, {4343, "12-25 18:33:23.000", true}},
                          0,
                          "hosts registered: 2\n"
                          "  host callback 1: pid 4242, registered 12-25 18:33:22.424, gone (its "
                          "process died)\n"
                          "  host callback 2: pid 4343, registered 12-25 18:33:23.000\n"},
                HostsCase{
                        "OneDropped", {}, 1, "hosts registered: 0 (1 dropped: its process died)\n"},
                HostsCase{"SomeDroppedOneLeft",
                          {{4343, "12-25 18:33:23.000", true}},
                          3,
                          "hosts registered: 1 (3 dropped: their processes died)\n"
                          "  host callback 1: pid 4343, registered 12-25 18:33:23.000\n"}),
        [](const ::testing::TestParamInfo<HostsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zubo::sim
