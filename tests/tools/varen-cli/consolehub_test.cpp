// Several modules in one process share the console: each console user gets
// the port list and only its own device's replies, also while all of them
// send at once.

#include "cliconsole.h"
#include "console/devicecontroller.h"
#include "modsimprocess.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <future>
#include <memory>
#include <vector>

using varencli::CliConsole;

TEST(ConsoleHubTest, ModulesOpenedTogetherGetTheirOwnReplies)
{
    constexpr int Modules = 4;
    std::vector<std::unique_ptr<testsupport::ModsimProcess>> sims;
    std::vector<std::unique_ptr<CliConsole>> consoles;
    for (int i = 0; i < Modules; ++i)
        sims.push_back(std::make_unique<testsupport::ModsimProcess>(
            std::vector<std::string>{"--board", "kmx", "--port", std::to_string(211 + i)}));
    for (int i = 0; i < Modules; ++i)
        consoles.push_back(std::make_unique<CliConsole>(CliConsole::Model::Kmx372));
    const auto wait = std::chrono::seconds(5);
    std::vector<std::future<CliConsole::OpenResult>> opened;
    for (int i = 0; i < Modules; ++i)
        opened.push_back(std::async(std::launch::async, [&, i] { return consoles[i]->open(sims[i]->portName(), 115200, wait); }));
    for (int i = 0; i < Modules; ++i)
        ASSERT_EQ(opened[i].get().outcome, CliConsole::OpenResult::Done) << sims[i]->portName();

    // Each module holds its own number in a scratch register, then all read
    // it back at once, many times.
    for (int i = 0; i < Modules; ++i)
        ASSERT_TRUE(consoles[i]->command((boost::format("w 39 01 %02X F0\r\n") % (0x10 + i)).str(), wait));
    std::vector<std::future<int>> mismatches;
    for (int i = 0; i < Modules; ++i)
        mismatches.push_back(std::async(std::launch::async, [&, i] {
            int wrong = 0;
            const std::string expected = (boost::format("%02X") % (0x10 + i)).str();
            for (int n = 0; n < 50; ++n) {
                const auto reply = consoles[i]->command("v 39 F0 0001\r\n", wait);
                wrong += !reply || reply->data.find(expected) != 0;
            }
            return wrong;
        }));
    for (auto& m : mismatches)
        EXPECT_EQ(m.get(), 0);

    // A console made later still gets the port list.
    CliConsole late(CliConsole::Model::Kmx372);
    const auto ports = late.ports(wait);
    ASSERT_TRUE(ports);
    EXPECT_GE(ports->size(), static_cast<size_t>(Modules));
}

// The hub's last holder may let it go while the hub tells it of its device:
// the hub then stops the console from inside the console's own message call.
// The console was started first (a run command and its state message), so a
// lock held both around that message and while the stop is taken would be
// a lock order the other way round.
TEST(ConsoleHubTest, TheLastHolderMayLetTheHubGoWhileItIsTold)
{
    struct Holder : varencli::ConsoleHub::Receiver {
        std::shared_ptr<varencli::ConsoleHub> hub = varencli::ConsoleHub::acquire();
        int added = -1;
        void receive(int, int type, unsigned size, const char* value) override
        {
            if (type != console::MsgDeviceAdded || size != sizeof(console::DeviceAddedRecord))
                return;
            added = reinterpret_cast<const console::DeviceAddedRecord*>(value)->id;
            hub.reset();
        }
    };
    auto holder = std::make_shared<Holder>();
    std::weak_ptr<varencli::ConsoleHub> hub = holder->hub;
    // The device is added, and the hub ends, within this call.
    holder->hub->addDevice(holder, 4);
    EXPECT_GE(holder->added, 0);
    EXPECT_TRUE(hub.expired());
    EXPECT_EQ(console::DeviceController::instance().lastCommand(), console::RunStop);
}
