#include "FileTransferEngineOnUi.h"

#include "common/Errors.h"

namespace Ostrel::App::Core {

using Transport::FileTransferEngine;

namespace {

FileTransferEngine* Required(FileTransferEngine* engine)
{
    if (!engine)
        throw ArgumentError(QStringLiteral("engine"));
    return engine;
}

} // namespace

FileTransferEngineOnUi::FileTransferEngineOnUi(FileTransferEngine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(Required(engine))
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
