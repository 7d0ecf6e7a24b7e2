#pragma once

namespace Ostrel::Transport {

// Offered and Transferring are active; the other four are final.
enum class FileTransferState {
    Offered = 0,
    Transferring = 1,
    Completed = 2,
    Rejected = 3,
    Canceled = 4,
    Failed = 5,
};

constexpr bool IsActiveState(FileTransferState state)
{
    return state == FileTransferState::Offered || state == FileTransferState::Transferring;
}

} // namespace Ostrel::Transport
