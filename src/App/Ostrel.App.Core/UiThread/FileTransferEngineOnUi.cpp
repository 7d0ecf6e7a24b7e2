/*
 * Raises the engine's two signals again through one UiRelay in Queued mode, so both share a single
 * queue and keep their order relative to each other; destroying the adapter closes the relay and
 * drops what still waits.
 */
#include "FileTransferEngineOnUi.h"

namespace Ostrel::App::Core {

using Transport::FileTransferEngine;

FileTransferEngineOnUi::FileTransferEngineOnUi(FileTransferEngine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(UiRelay::Required(engine, "engine"))
    , m_relay(this, engine, UiRelay::OwnThread::Queued)
{
    m_relay.Forward(engine, &FileTransferEngine::Changed, this, &FileTransferEngineOnUi::Changed);
    m_relay.Forward(engine, &FileTransferEngine::Offered, this, &FileTransferEngineOnUi::Offered);
}

FileTransferEngineOnUi::~FileTransferEngineOnUi()
{
    m_relay.Close();
}

} // namespace Ostrel::App::Core
