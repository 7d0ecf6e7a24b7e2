#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Views {

// The console's one window. MainWindow.qml lays it out; this class brings it
// to the front and picks the view of each page.
class MainWindow : public QQuickWindow {
    Q_OBJECT
    QML_NAMED_ELEMENT(MainWindowBase)
    Q_PROPERTY(QObject* DataContext READ DataContext WRITE SetDataContext NOTIFY DataContextChanged)
public:
    static QUrl FileUrl() { return QUrl(QStringLiteral("qrc:/Ostrel/App/Views/MainWindow.qml")); }

    explicit MainWindow(QWindow* parent = nullptr);

    QObject* DataContext() const { return m_dataContext; }
    void SetDataContext(QObject* context);

    // The page templates: the view of a page view model, empty when unknown.
    Q_INVOKABLE static QUrl ViewFor(const QObject* page);

    // Restored, shown and raised above other windows without staying on top.
    Q_INVOKABLE void BringToFront();

signals:
    void DataContextChanged();

private:
    QPointer<QObject> m_dataContext;
    bool m_centred = false;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace Ostrel::App::Views
