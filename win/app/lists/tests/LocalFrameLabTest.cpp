// The LAN device window in the network lab with the real DevSetup, UdpLink and IdleGate: two
// cameras of the simulator, one on both of the client's subnets that reports a wired address
// outside the lab and a wireless one on en1's subnet. The search lists each camera once, and
// selecting the camera on both subnets picks its wireless address.
#include <gtest/gtest.h>

#include <algorithm>

#include "SkinTestRig.h"
#include "lists/LocalFrame.h"
#include "netlab/NetLab.h"
#include "testsupport/TestData.h"

using skinapp::Pump;
using vq::netlab::Lab;
using vq::netlab::Process;

namespace {

const std::string kBothRole = Lab::camera(0, 1);
const std::string kBothSecondIp = "10.77.1.31";

std::unique_ptr<Process> startCamera(Lab& lab, const std::string& role, const std::string& sn,
                                     const std::string& description) {
    auto p = lab.spawn(role, {"python3", vq::test::sourcePath("tests/peers/camsim/camsim.py"), "--modules", "lanconf",
                              "--serial", sn, "--lan-camera", "{" + description + "}"});
    if (!p || !p->waitFor("ready", 10000)) return nullptr;
    return p;
}

class LocalFrameLab : public skinapp::SkinTest {};

TEST_F(LocalFrameLab, ListsEachCameraOnceAndPicksTheReachableAddress) {
    std::string why;
    auto lab = Lab::create(vq::netlab::Options{2}, &why);
    VQ_REQUIRE_LAB(lab, why);
    // The camera on both subnets: a second adapter of cam0-1 on en1's bridge.
    ASSERT_EQ(lab->run("sw", "ip link add vqboth type veth peer name eth1 netns " + lab->ns(kBothRole) +
                                 " && ip link set vqboth master br1 up"),
              0);
    ASSERT_EQ(lab->run(kBothRole, "ip addr add " + kBothSecondIp + "/24 dev eth1 && ip link set eth1 up"), 0);
    ASSERT_EQ(lab->run("sw", "for i in $(seq 100); do ip link show vqboth | grep -q 'state UP' && exit 0; "
                             "sleep 0.05; done; exit 1"),
              0);
    auto both = startCamera(
        *lab, kBothRole, "VQLANBOTH",
        "\"name\": \"porch\", \"netstatus\": \"SIP Registration Succeeded\", \"search\": {\"ethip\": \"192.168.50.7\", "
        "\"ethmask\": \"255.255.255.0\", \"wifiip\": \"" +
            kBothSecondIp + "\", \"wifimask\": \"255.255.255.0\", \"port\": \"81\"}");
    auto plain = startCamera(*lab, Lab::camera(1, 0), "VQLANONE",
                             "\"name\": \"garden\", \"search\": {\"ethip\": \"" + Lab::cameraIp(1) +
                                 "\", \"ethmask\": \"255.255.255.0\"}");
    ASSERT_TRUE(both && plain);
    ASSERT_TRUE(lab->enterClient());

    CLocalFrame frame;
    ASSERT_EQ(frame.DoModal(), 0);
    Pump();
    frame.SendMessage(WM_COMMAND, 539, 0);
    Pump();
    ASSERT_EQ(frame.RowCount(), 2);
    std::vector<std::string> serials;
    for (int row = 0; row < frame.RowCount(); ++row)
        serials.push_back(frame.EntryAt(row)->serial);
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"VQLANBOTH", "VQLANONE"}));
    for (int row = 0; row < frame.RowCount(); ++row) {
        const DeviceEntry* entry = frame.EntryAt(row);
        EXPECT_EQ(entry->index, row);
        if (std::string(entry->serial) == "VQLANBOTH") {
            EXPECT_STREQ(entry->name, "porch");
            EXPECT_STREQ(entry->lanAddress, "192.168.50.7");
            EXPECT_EQ(entry->port, 81);
            EXPECT_EQ(entry->online, 1);
            frame.m_nSelectedRow = row;
        } else {
            EXPECT_STREQ(entry->name, "garden");
            EXPECT_STREQ(entry->lanAddress, Lab::cameraIp(1).c_str());
        }
    }
    EXPECT_EQ(frame.UpdateSelection(), 1);
    EXPECT_STREQ(frame.m_pSelectedEntry->address, kBothSecondIp.c_str()) << "the wireless address, on en1";
    EXPECT_TRUE(frame.Control("BtnOpenVideo")->IsEnabled());
    EXPECT_EQ(frame.LeaveLocalMode(), 0);
    EXPECT_EQ(app::Lan().scan, nullptr);
    frame.DestroyWindow();
    Pump();
}

} // namespace
