// The viewer fixture with the test agent in this process attached to its
// request, for the real sessions in the veth namespace of
// tests/transport/veth.sh (skipped without one).
#pragma once

#include "ViewerFixture.h"

#include "testagent/AgentHarness.h"
#include "transport/Rtc.h"

#include <QTemporaryDir>

namespace ViewerTest {

class ViewerAgentFixture : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("OSTREL_TEST_NETNS") != QStringLiteral("veth"))
            GTEST_SKIP() << "needs the network namespace of veth.sh";
        Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
        ViewerFixture::SetUp();
    }

    // An agent with one screen of the given size; null when it did not attach.
    std::unique_ptr<Ostrel::TestAgent::Agent> StartAgent(int width, int height)
    {
        if (!agentFolder.isValid())
            return nullptr;
        Ostrel::TestAgent::AgentOptions options = AgentHarness::LocalOptions(server.Port(), AgentCode, agentFolder.path());
        options.Session.Screens = 1;
        options.Session.Width = width;
        options.Session.Height = height;
        return AgentHarness::StartAttached(options);
    }

    QTemporaryDir agentFolder;
};

} // namespace ViewerTest
