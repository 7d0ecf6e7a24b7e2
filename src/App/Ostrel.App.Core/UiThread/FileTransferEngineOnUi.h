#pragma once

#include "App/Ostrel.App.Core/UiThread/UiRelay.h"
#include "transport/Files/FileTransferEngine.h"

#include <QObject>

namespace Ostrel::App::Core {

// The file transfer engine's events on the UI thread. The only receiver of
// the engine's signals: each is raised again here, on this adapter's thread,
// with the same arguments and in the order the engine raised them. Always
// after the engine's call has returned, also for the changes that the UI
// thread's own calls cause (Send, Accept, Cancel), since the engine raises
// them with its lock held. Nothing is raised once the adapter or the engine
// is destroyed. Created on the UI thread by whoever owns the engine.
class FileTransferEngineOnUi : public QObject {
    Q_OBJECT

public:
    // A null engine is an argument error naming "engine".
    explicit FileTransferEngineOnUi(Transport::FileTransferEngine* engine, QObject* parent = nullptr);
    ~FileTransferEngineOnUi() override;

    Transport::FileTransferEngine* Engine() const { return m_engine; }

signals:
    void Changed(Ostrel::Transport::FileTransferEngine* engine, Ostrel::Transport::FileTransferPtr transfer);
    void Offered(Ostrel::Transport::FileTransferEngine* engine, Ostrel::Transport::FileTransferPtr transfer);

private:
    Transport::FileTransferEngine* const m_engine;
    UiRelay m_relay;
};

} // namespace Ostrel::App::Core
