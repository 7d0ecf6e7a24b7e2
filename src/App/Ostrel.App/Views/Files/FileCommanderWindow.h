#pragma once

#include "App/Ostrel.App.Core/Files/ConflictAnswer.h"
#include "App/Ostrel.App.Core/Files/FileConflict.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/Files/FileCommanderViewModel.h"
#include "App/Ostrel.App/Views/Files/DialogQueue.h"

#include <QDateTime>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace Ostrel::App::Views {

class FilePaneView;

// The file commander of one support request: two panes, the copy cards, the
// function-key toolbar and an inline layer for its questions. At most one
// window per request; the window owns its view model from construction
// until it closed. UI thread only.
class FileCommanderWindow : public QQuickWindow {
    Q_OBJECT
    QML_NAMED_ELEMENT(FileCommanderWindowBase)
    Q_PROPERTY(Ostrel::App::ViewModels::FileCommanderViewModel* commander READ Commander NOTIFY CommanderChanged)
    Q_PROPERTY(bool dialogShown READ DialogShown NOTIFY DialogShownChanged)
public:
    struct DialogAnswer {
        std::optional<QString> Text;
        int Index = 0;
        bool ForAll = false;
    };
    // What a new window's view model runs on (tests hand in fake sides).
    using OptionsFactory = std::function<ViewModels::FileCommanderOptions()>;

    static QUrl FileUrl();
    // Builds a window from its markup over the chat; not registered.
    static FileCommanderWindow* Create(QQmlEngine& engine, ViewModels::ChatSessionViewModel* chat, QWindow* owner = nullptr);

    // Opens the request's window or brings the open one forward. A null
    // chat is an argument error naming "chat".
    static FileCommanderWindow* Open(ViewModels::ChatSessionViewModel* chat, QWindow* owner);
    // Closes the request's window without asking, even while copies run.
    static void CloseFor(const QUuid& requestId);
    // Closes every open window at once, before the engine goes.
    static void CloseAll();
    static FileCommanderWindow* For(const QUuid& requestId);
    // The engine that builds the windows Open makes, and their options.
    static void SetEngine(QQmlEngine* engine);
    static void SetOptionsFactory(OptionsFactory factory);

    explicit FileCommanderWindow(QWindow* parent = nullptr);
    ~FileCommanderWindow() override;

    const QUuid& RequestId() const { return m_requestId; }
    ViewModels::FileCommanderViewModel* Commander() const { return m_commander.get(); }
    FilePaneView* LocalPane() const;
    FilePaneView* ClientPane() const;
    FilePaneView* ActivePane() const;
    bool DialogShown() const { return m_dialogShown; }
    bool IsClosed() const { return m_closed; }

    QCoro::Task<std::optional<QString>> AskNameAsync(QString title, QString initial);
    QCoro::Task<bool> ConfirmAsync(QString question, QString confirmLabel);
    QCoro::Task<Core::Files::ConflictAnswer> ResolveConflictAsync(Core::Files::FileConflict conflict);
    QCoro::Task<DialogAnswer> ShowDialogAsync(QString title, std::optional<QString> text, std::optional<QString> input,
        bool showForAll, QStringList buttons, int defaultIndex);

    static QString Describe(int64_t size, const std::optional<QDateTime>& modified);

    // The toolbar's and the keys' actions.
    Q_INVOKABLE void rename();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void move();
    Q_INVOKABLE void createFolder();
    Q_INVOKABLE void deleteSelected();
    // A click on a dialog's button.
    Q_INVOKABLE void answer(int index);

signals:
    void CommanderChanged();
    void DialogShownChanged();
    void Closed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build(ViewModels::ChatSessionViewModel* chat, ViewModels::FileCommanderOptions options);
    bool OnKeyDown(QKeyEvent* key);
    void OnClosing(QCloseEvent* event);
    QCoro::Task<void> AskToCloseAsync();
    void OnClosed();
    QQuickItem* Part(const char* name) const;
    void ShowDialog(const QString& title, const std::optional<QString>& text, const std::optional<QString>& input,
        bool showForAll, const QStringList& buttons, int defaultIndex);
    void HideDialog();

    QUuid m_requestId;
    std::unique_ptr<ViewModels::FileCommanderViewModel> m_commander;
    DialogQueue m_dialogs;
    bool m_dialogShown = false;
    int m_defaultIndex = 0;
    QPointer<QQuickItem> m_focusBefore;
    bool m_closeConfirmed = false;
    bool m_asking = false;
    bool m_closed = false;
    bool m_started = false;
};

} // namespace Ostrel::App::Views
