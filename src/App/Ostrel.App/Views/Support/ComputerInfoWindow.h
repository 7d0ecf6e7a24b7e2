#pragma once

#include "App/Ostrel.App/ViewModels/Support/ScreenViewRequest.h"

#include <QCoroTask>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace Ostrel::App::Views {

// The customer's computer information sheet. ComputerInfoWindow.qml lays out
// the header, the buttons and a repeater over Sections(): one map a section
// ("title", "entries"), each entry a row ("label", "value"), a gauge
// ("percent", "danger") or a note ("text", "problem"). Loads when it first
// opens and on Refresh; Copy puts the last shown record on the clipboard.
class ComputerInfoWindow : public QQuickWindow, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ComputerInfoWindowBase)
    Q_PROPERTY(QVariantList sections READ Sections NOTIFY SheetChanged)
    Q_PROPERTY(QString heading READ Heading NOTIFY SheetChanged)
    Q_PROPERTY(QString subtitle READ Subtitle NOTIFY SheetChanged)
    Q_PROPERTY(QString statusText READ StatusText NOTIFY StatusChanged)
    Q_PROPERTY(bool statusError READ StatusError NOTIFY StatusChanged)
    Q_PROPERTY(bool loading READ Loading NOTIFY LoadingChanged)
    Q_PROPERTY(bool canCopy READ CanCopy NOTIFY SheetChanged)
public:
    using Loader = ViewModels::Operation<QCoro::Task<ViewModels::ComputerInfoAnswer>()>;

    // From 90 % the gauge is drawn in the danger colour.
    static constexpr double DangerPercent = 90.0;

    static QUrl FileUrl();
    // Built from its markup, centred on the owner when one is given.
    static std::unique_ptr<ComputerInfoWindow> Create(QQmlEngine& engine, QWindow* owner, Loader loader);
    // The sheet's sections of a record, blank rows left out.
    static QVariantList BuildSheet(const Contracts::App::ComputerInfoDto& info);
    // The subtitle: local short date and time of the collection, agent version.
    static QString SubtitleOf(const Contracts::App::ComputerInfoDto& info);

    explicit ComputerInfoWindow(QWindow* parent = nullptr);
    ~ComputerInfoWindow() override;

    const QVariantList& Sections() const { return m_sections; }
    const QString& Heading() const { return m_heading; }
    const QString& Subtitle() const { return m_subtitle; }
    const QString& StatusText() const { return m_status; }
    bool StatusError() const { return m_statusError; }
    bool Loading() const { return m_loading; }
    bool CanCopy() const { return m_info.has_value(); }

    QCoro::Task<void> LoadAsync();
    QCoro::Task<void> CopyAsync();

public Q_SLOTS:
    void Refresh();
    void Copy();

signals:
    void SheetChanged();
    void StatusChanged();
    void LoadingChanged();
    void Closed();

protected:
    void classBegin() override { }
    void componentComplete() override { }
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Show(const Contracts::App::ComputerInfoDto& info);
    void SetStatus(const QString& text, bool error);

    Loader m_loader;
    std::optional<Contracts::App::ComputerInfoDto> m_info;
    QVariantList m_sections;
    QString m_heading;
    QString m_subtitle;
    QString m_status;
    bool m_statusError = false;
    bool m_loading = false;
    bool m_placed = false;
    bool m_closed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Ostrel::App::Views
