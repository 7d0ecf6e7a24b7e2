#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace Ostrel::Transport {

// One message received on a data channel; text arrives as its UTF-8 bytes.
struct DataChannelMessage {
    QString Label;
    QByteArray Data;

    // Data compares by identity: the same shared bytes, not equal bytes.
    friend bool operator==(const DataChannelMessage& a, const DataChannelMessage& b)
    {
        return a.Label == b.Label && a.Data.constData() == b.Data.constData() && a.Data.size() == b.Data.size();
    }
};

} // namespace Ostrel::Transport

Q_DECLARE_METATYPE(Ostrel::Transport::DataChannelMessage)
