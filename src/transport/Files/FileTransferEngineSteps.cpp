// The transfer and request steps that the dispatch routes to: offers,
// decisions, end records, streaming and the answers to the peer's requests.
// Until they are built, their messages are taken and change nothing.
#include "FileTransferEngine.h"

namespace Ostrel::Transport {

using Contracts::Files::FileControl;

void FileTransferEngine::RecordOffer(const FileControl&)
{
}

void FileTransferEngine::AnswerListRequest(const FileControl&)
{
}

void FileTransferEngine::AnswerFetchRequest(const FileControl&)
{
}

void FileTransferEngine::AnswerOperationRequest(const FileControl&)
{
}

void FileTransferEngine::OnTransferRecord(const FileTransferPtr&, const FileControl&)
{
}

void FileTransferEngine::OnIncomingData(const QUuid&, QByteArrayView)
{
}

} // namespace Ostrel::Transport
