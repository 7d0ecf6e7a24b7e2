#pragma once

#include <QObject>

namespace KitTest {

// A command as the view models hand them to views: Enabled and Execute().
class FakeCommand : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled NOTIFY EnabledChanged)
public:
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled)
    {
        if (enabled == m_enabled)
            return;
        m_enabled = enabled;
        emit EnabledChanged();
    }
    Q_INVOKABLE void Execute() { ++runs; }

    int runs = 0;

signals:
    void EnabledChanged();

private:
    bool m_enabled = false;
};

} // namespace KitTest
