/*
 * Supplies what the chat tests share: fixed ids and a fixed time, a maker of messages, a history
 * store in memory and a flat text form of the rows. Tests pass made messages to a chat, let it
 * save into the store, then compare the rows and the store's contents with what they expect.
 */
#pragma once

#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "client/Stores/ChatHistoryStore.h"
#include "contracts/Records/Record.h"
#include "localization/CurrentLanguage.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QHash>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ChatTests {

using Ostrel::App::ViewModels::ChatFileItemViewModel;
using Ostrel::App::ViewModels::ChatItemViewModel;
using Ostrel::App::ViewModels::ChatSessionViewModel;
using Ostrel::App::ViewModels::ChatTextItemViewModel;
using Ostrel::Contracts::App::ChatMessageDto;

inline const QUuid RequestId = QUuid::fromString(QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000000A}"));
inline const QUuid Me = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
inline const QUuid Colleague = QUuid::fromString(QStringLiteral("{99999999-8888-4777-8666-555555555555}"));
// Fixed in UTC, so that times and their order don't depend on the machine's zone.
inline const QDateTime Noon = QDateTime(QDate(2026, 5, 4), QTime(12, 0), Qt::UTC);

// Each call draws a new id, so two calls with equal arguments give two different messages. To
// imitate a duplicate, pass the same object twice.
inline ChatMessageDto Message(const QString& author, const QString& text, const QDateTime& sentAt = Noon,
    std::optional<QUuid> technician = std::nullopt, const QString& authorName = QStringLiteral("Léa"))
{
    return ChatMessageDto { QUuid::createUuid(), RequestId, author, authorName, text, sentAt, QStringLiteral("seal"),
        technician };
}

// The account's histories in memory; a save can be made to fail.
class MemoryHistory : public Ostrel::Client::IChatHistoryStore {
public:
    // An unknown request gives an empty list, as a chat without history would have.
    QList<ChatMessageDto> Load(const QUuid& requestId) override { return Files.value(requestId); }
    void Save(const QUuid& requestId, const QList<ChatMessageDto>& messages) override
    {
        // Counted before the failure can throw, so Saves counts attempts. A failed save leaves the
        // earlier content of Files untouched.
        ++Saves;
        if (Failure)
            Failure();
        // Keeps the newest 500, taken from the end: of 501 messages the first is dropped.
        Files.insert(requestId, messages.size() > 500 ? messages.sliced(messages.size() - 500) : messages);
    }
    void DeleteAllExcept(const QSet<QUuid>&) override { }

    QHash<QUuid, QList<ChatMessageDto>> Files;
    int Saves = 0;
    std::function<void()> Failure;
};

// The rows as texts: "text:<author>:<text>" or "file:<name>".
inline QStringList Rows(const ChatSessionViewModel& chat)
{
    QStringList rows;
    // A row that is neither text nor file adds nothing, so the list can be shorter than the model.
    for (ChatItemViewModel* row : chat.Items()->Rows()) {
        if (auto* text = qobject_cast<ChatTextItemViewModel*>(row))
            rows.append(QStringLiteral("text:") + text->Author() + u':' + text->Text());
        else if (auto* file = qobject_cast<ChatFileItemViewModel*>(row))
            rows.append(QStringLiteral("file:") + file->Name());
    }
    return rows;
}

} // namespace ChatTests
