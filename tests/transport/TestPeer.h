/*
 * Lets a test create labelled data channels on a real RtcPeer and reach its protected members,
 * with AddChannel making the channel and then handing its id to Track.
 */
#pragma once

#include "transport/Rtc.h"
#include "transport/RtcPeer.h"

#include <QStringList>

#include <optional>

namespace OstrelTest {

// The smallest derived peer: offers the channels it is asked to make.
class TestPeer : public Ostrel::Transport::RtcPeer {
public:
    explicit TestPeer(const std::optional<QStringList>& iceServers = QStringList())
        : RtcPeer(iceServers, true)
    {
    }
    // Disposing here runs while the derived part still exists; in the base destructor it would
    // already be gone.
    ~TestPeer() override { Dispose(); }

    int AddChannel(const QString& label,
        const Ostrel::Transport::DataChannelInit& init = Ostrel::Transport::DataChannelInit::Reliable())
    {
        const int id = Ostrel::Transport::Rtc::CreateDataChannelEx(PeerConnectionId(), label, init);
        Track(id);
        return id;
    }

    using RtcPeer::ChannelId;
    using RtcPeer::LocalDescriptionAfterGatheringAsync;
    using RtcPeer::Track;
    using RtcPeer::UserPointer;
};

} // namespace OstrelTest
