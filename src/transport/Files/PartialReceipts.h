#pragma once

#include "transport/Files/PartialReceipt.h"

#include "common/TimeSource.h"

#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

namespace Ostrel::Transport {

// The part files kept for resume by the file links of one support request:
// at most 100, each usable for the lifetime (1 hour by default). Thread-safe;
// part files are deleted outside the store's lock. A sweep on the time
// source's clock (every min(lifetime, 60 s)) runs only while receipts are held.
class PartialReceipts {
public:
    static constexpr int MaxReceipts = 100;

    PartialReceipts();
    // A lifetime of zero or less is an argument error naming "lifetime", a
    // null time source one naming "time". The time source outlives the store.
    PartialReceipts(std::chrono::milliseconds lifetime, const TimeSource* time);
    ~PartialReceipts();
    PartialReceipts(const PartialReceipts&) = delete;
    PartialReceipts& operator=(const PartialReceipts&) = delete;

    // Stores the receipt with its expiry; replaces one of the same id and evicts
    // the one that expires first beyond 100, deleting their files. After
    // Dispose the receipt's file is deleted at once.
    void Keep(const PartialReceipt& receipt);
    // Removes the receipt of the id and returns it while still usable; an
    // expired one is deleted with its file.
    std::optional<PartialReceipt> Take(const QUuid& id);
    // Deletes every kept part file; later receipts are refused.
    void Dispose();

    int Count() const;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace Ostrel::Transport
