#pragma once

#include "common/Errors.h"
#include "localization/CurrentLanguage.h"

#include <QMetaObject>

#include <atomic>
#include <functional>
#include <memory>

namespace Ostrel::Localization {

// A value that follows the UI language: computed by its producer at
// subscription and again after every change of language. Nothing is cached.
template <typename T>
class LanguageObservable {
public:
    explicit LanguageObservable(std::function<T()> producer)
        : m_producer(std::move(producer))
    {
    }

    class Subscription {
    public:
        explicit Subscription(QMetaObject::Connection connection)
            : m_connection(std::move(connection))
            , m_live(true)
        {
        }
        ~Subscription() { Dispose(); }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        // Safe from any thread; a second call does nothing.
        void Dispose()
        {
            if (m_live.exchange(false))
                QObject::disconnect(m_connection);
        }

    private:
        QMetaObject::Connection m_connection;
        std::atomic<bool> m_live;
    };

    // The observer gets the current value at once, then one after each change.
    std::unique_ptr<Subscription> Subscribe(std::function<void(const T&)> observer) const
    {
        if (!observer)
            throw ArgumentError(QStringLiteral("observer"));
        observer(m_producer());
        auto connection = QObject::connect(
            &CurrentLanguage::Instance(), &CurrentLanguage::Changed, &CurrentLanguage::Instance(),
            [producer = m_producer, observer] { observer(producer()); }, Qt::DirectConnection);
        return std::make_unique<Subscription>(std::move(connection));
    }

private:
    std::function<T()> m_producer;
};

} // namespace Ostrel::Localization
