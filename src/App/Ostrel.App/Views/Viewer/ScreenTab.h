#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace Ostrel::App::ViewModels {
class ChatSessionViewModel;
}

namespace Ostrel::App::Views {

class ScreenViewerView;

// One tab of the tabs window: what its strip shows of a hosted view. The
// label is fixed when the tab is made; the link state follows the view.
class ScreenTab : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* View READ ViewObject CONSTANT)
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Label READ Label CONSTANT)
    Q_PROPERTY(QString Link READ Link NOTIFY LinkChanged)
    Q_PROPERTY(bool IsLinkOk READ IsLinkOk NOTIFY LinkChanged)
    Q_PROPERTY(bool IsLinkWarning READ IsLinkWarning NOTIFY LinkChanged)
    Q_PROPERTY(bool IsLinkFailed READ IsLinkFailed NOTIFY LinkChanged)
    Q_PROPERTY(bool IsSelected READ IsSelected NOTIFY IsSelectedChanged)
    Q_PROPERTY(QObject* Chat READ ChatObject CONSTANT)
public:
    // The label: the machine name unless empty or blank, else the view's
    // title. A null view is an argument error naming "view".
    explicit ScreenTab(ScreenViewerView* view, QObject* parent = nullptr);

    ScreenViewerView* View() const { return m_view; }
    QObject* ViewObject() const;
    QString Title() const;
    const QString& Label() const { return m_label; }
    const QString& Link() const { return m_link; }
    void SetLink(const QString& link);
    bool IsLinkOk() const { return m_link == QLatin1String("ok"); }
    bool IsLinkWarning() const { return m_link == QLatin1String("warning"); }
    bool IsLinkFailed() const { return m_link == QLatin1String("failed"); }
    bool IsSelected() const { return m_selected; }
    void SetSelected(bool selected);
    ViewModels::ChatSessionViewModel* Chat() const;
    QObject* ChatObject() const;

signals:
    void LinkChanged();
    void IsSelectedChanged();

private:
    QPointer<ScreenViewerView> m_view;
    QString m_label;
    QString m_link;
    bool m_selected = false;
};

} // namespace Ostrel::App::Views
