#pragma once

#include <QString>
#include <QUuid>

namespace Ostrel::App::ViewModels {

class SupportRequestItemViewModel;

// The chat of a request must show; Activate brings an open chat window to
// the front (the technician asked), else the panel opened it by itself.
struct ChatViewRequest {
    SupportRequestItemViewModel* Item = nullptr;
    bool Activate = false;

    bool operator==(const ChatViewRequest&) const = default;
    QString ToString() const;
};

// A colleague answered a transfer or an invitation of this request.
struct TransferNotice {
    QUuid RequestId {};
    QString Text {};

    bool operator==(const TransferNotice&) const = default;
    QString ToString() const;
};

} // namespace Ostrel::App::ViewModels
